#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Files.h"

// A fresh directory for one test, removed with everything in it afterwards. With kEnter the
// test also runs inside it, so relative game names and the console log never meet another
// test running in parallel.
class TempDir {
 public:
  enum Where { kStay, kEnter };

  explicit TempDir(Where where = kStay) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vqtest-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    if (where == kEnter && !path_.empty()) {
      old_ = std::filesystem::current_path();
      std::filesystem::current_path(path_);
    }
  }
  ~TempDir() {
    std::error_code ignored;
    if (!old_.empty()) std::filesystem::current_path(old_, ignored);
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

  bool Write(const std::string& name, const std::vector<unsigned char>& bytes) const {
    FILE* f = std::fopen(File(name).c_str(), "wb");
    if (f == nullptr) return false;
    // An empty vector's data() may be null, which fwrite does not take even for no bytes.
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
  }

 private:
  std::string path_;
  std::filesystem::path old_;
};
