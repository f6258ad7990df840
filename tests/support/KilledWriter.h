#pragma once
// What a writer killed at work leaves: its new file beside the target, half written.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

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

// How many files writers of `name` left beside it in the host folder ("name.vqtmp" and six
// characters): a killed writer's, or a live one's while it works.
inline int WritersFilesBeside(const std::string& folder, const std::string& name) {
  int n = 0;
  for (const std::string& entry : FolderEntries(folder)) n += entry.rfind(name + ".vqtmp", 0) == 0 ? 1 : 0;
  return n;
}
