#pragma once
// Parts of a test run in a child process of their own: with a limit on the size of every file
// the child writes (the system then fails a write past it as a full disk would: EFBIG where a
// full disk says ENOSPC, and needs no privileges to arrange), on a small disk of its own where
// the system lets it mount one, or killed with SIGKILL while it writes a file over and over. A
// part that runs the game or the editor runs in a fresh process of the test binary.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/RunProgram.h"

// From now on every file this process writes stops at `bytes`: a write past it fails with
// EFBIG instead of raising SIGXFSZ. Cannot be raised again.
inline bool LimitFileSize(uint64_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{bytes, bytes};
  return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// In a child: a mount namespace of this process's own (and a user namespace where the user
// may not mount otherwise), whose mounts no other process sees. False where the system allows
// neither.
inline bool EnterOwnMounts() {
  if (unshare(CLONE_NEWNS) != 0) {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    auto put = [](const char* file, const std::string& text) {
      std::ofstream out(file);
      out << text;
      return bool(out.flush());
    };
    put("/proc/self/setgroups", "deny");
    if (!put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return false;
  }
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// In a child: mounts a tmpfs of `bytes` over `folder`, seen by this process alone. False
// where the system allows no mount of its own: a test then skips.
inline bool MountSmallDisk(const std::string& folder, size_t bytes) {
  if (!EnterOwnMounts()) return false;
  const std::string size = "size=" + std::to_string(bytes);
  return mount("tmpfs", folder.c_str(), "tmpfs", 0, size.c_str()) == 0;
}

// In a child that has started no threads: `folder` becomes a read-only file system for this
// process alone (and the processes and threads it starts), whatever the user's rights, so
// that a write there fails as on a read-only disk (EROFS); the working folder is entered
// again when it is that folder. False where the system allows no mount of its own, or the
// folder still takes a new file: a test then skips.
inline bool MountReadOnly(const std::string& folder) {
  struct statvfs before;
  if (statvfs(folder.c_str(), &before) != 0 || !EnterOwnMounts()) return false;
  // A remount keeps the flags the folder's file system was mounted with (a user namespace
  // may not drop them).
  unsigned long flags = MS_REMOUNT | MS_BIND | MS_RDONLY;
  if (before.f_flag & ST_NOSUID) flags |= MS_NOSUID;
  if (before.f_flag & ST_NODEV) flags |= MS_NODEV;
  if (before.f_flag & ST_NOEXEC) flags |= MS_NOEXEC;
  if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
      mount(nullptr, folder.c_str(), nullptr, flags, nullptr) != 0)
    return false;
  const std::filesystem::path here = std::filesystem::current_path();
  if (std::filesystem::equivalent(here, folder) && chdir(folder.c_str()) != 0) return false;
  const std::string probe = folder + "/.read-only-probe";
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd >= 0) {
    close(fd);
    unlink(probe.c_str());
    return false;
  }
  return errno == EROFS;
}

// Runs body in a forked child and returns its result as the child's exit status (-1 when the
// child did not exit normally). A child that runs test assertions returns
// ::testing::Test::HasFailure(); their messages reach the test's output. Only for a process
// that has started no threads: fork copies the calling thread alone, and a child that runs the
// game or the editor waits for the renderer's workers of an earlier case, which it lacks; such
// a case runs its child's part in a fresh process (RunCaseInChild).
inline int RunInChild(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int code = body();
    std::fflush(nullptr);
    _exit(code);
  }
  return WaitProgram(pid);
}

// Names the case a fresh child process of the test binary is started for.
inline constexpr char kChildCaseVariable[] = "VQ_TEST_CHILD_CASE";

inline std::string CurrentCaseName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(info->test_suite_name()) + "." + info->name();
}

// True in the process RunCaseInChild started for the running case: the case runs its child's
// part there, and only that.
inline bool IsCaseChild() {
  const char* name = std::getenv(kChildCaseVariable);
  return name != nullptr && name == CurrentCaseName();
}

// Ends the process RunCaseInChild started, at once (no exit handler, no teardown), with
// `status`, or with 1 when one of the case's checks failed there.
[[noreturn]] inline void EndCaseChild(int status) {
  std::fflush(nullptr);
  _exit(::testing::Test::HasFailure() ? 1 : status);
}

// Runs the running case again in a fresh process of this test binary, filtered to the case,
// started in `dir` with the extra environment settings (as StartProgram takes them); there
// IsCaseChild() holds. Returns the child's exit status, 0 when every check of the child
// passed (its messages reach the test's output); -1 when it did not exit normally or was still
// running after `seconds`.
inline int RunCaseInChild(const std::string& dir, std::vector<std::pair<std::string, std::string>> env,
                          double seconds) {
  const std::string name = CurrentCaseName();
  env.emplace_back(kChildCaseVariable, name);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  return WaitProgramFor(StartProgram(self, dir, env, "", {"--gtest_filter=" + name}), seconds);
}

inline std::set<std::string> FolderEntries(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

inline std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string("(missing)");
}

// A child calls write(0), write(1), ... without end, each writing the file in `folder`
// again; it is killed with SIGKILL `trials` times, on odd trials at the moment a new entry
// appears in the folder (the writer's file beside the target), on even ones after a random
// delay below `maxDelay`. Returns what `file` held after each kill (the text "(missing)"
// when there was none), and in *sawNewFile how many odd trials met the new entry.
inline std::vector<std::string> KillWhileWriting(const std::string& folder, const std::string& file,
                                                 const std::function<void(int)>& write, int trials,
                                                 std::chrono::microseconds maxDelay, int* sawNewFile) {
  std::vector<std::string> after;
  std::mt19937 random(20240611u);
  *sawNewFile = 0;
  for (int trial = 0; trial < trials; ++trial) {
    const std::set<std::string> before = FolderEntries(folder);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) break;
    if (pid == 0) {
      for (int round = 0;; ++round) write(round);
    }
    if (trial % 2 == 1) {
      // Watch the folder until the writer's new file shows (or a generous bound passes).
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      bool seen = false;
      while (!seen && std::chrono::steady_clock::now() < until) {
        for (const std::string& name : FolderEntries(folder))
          if (before.count(name) == 0) seen = true;
      }
      *sawNewFile += seen ? 1 : 0;
    } else {
      std::uniform_int_distribution<long> delay(0, long(maxDelay.count()));
      std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    after.push_back(FileBytes(folder + "/" + file));
  }
  return after;
}
