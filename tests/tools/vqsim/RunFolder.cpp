// Every run of this binary works in a folder of its own: the machines' folders are named for
// their tests, and two runs at once (the binary whole beside a shuffled run of it, as a loaded
// machine's checks make them) would otherwise clear and fill each other's folders, and write
// the same mission files. A run that passes clears its folder; one that fails keeps it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class OwnFolder final : public ::testing::Environment {
 public:
  void SetUp() override {
    char here[4096] = {};
    if (getcwd(here, sizeof here) == nullptr) return;
    from_ = here;
    mkdir("runs", 0755);
    dir_ = "runs/" + std::to_string(getpid());
    std::system(("rm -rf '" + dir_ + "'").c_str());
    if (mkdir(dir_.c_str(), 0755) != 0 || chdir(dir_.c_str()) != 0) dir_.clear();
  }
  void TearDown() override {
    if (dir_.empty() || chdir(from_.c_str()) != 0) return;
    if (::testing::UnitTest::GetInstance()->Passed()) std::system(("rm -rf '" + dir_ + "'").c_str());
    else std::fprintf(stderr, "The machines' folders of this run are kept in %s/%s\n", from_.c_str(), dir_.c_str());
  }

 private:
  std::string from_, dir_;
};

[[maybe_unused]] ::testing::Environment* const ownFolder = ::testing::AddGlobalTestEnvironment(new OwnFolder);

}  // namespace
