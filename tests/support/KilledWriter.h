#pragma once
// What a writer killed at work leaves: its new file beside the target, half written.
#include <gtest/gtest.h>

#include <csignal>

#include "engine/core/FileSys.h"
#include "support/ChildProcess.h"

inline void KilledWhileWriting(const char* name) {
  const int status = RunInChild([name] {
    FileSys::File file;
    if (!file.Open(name, FileSys::File::kWrite, false)) return 1;
    file.Write("half", 4);
    raise(SIGKILL);
    return 0;
  });
  EXPECT_EQ(status, -1) << "the writer was killed";
}
