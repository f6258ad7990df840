#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace Script {

class CompileMessages;

// File inclusion, merging of repeated function definitions, and macros, done in place on one
// text whose growth is bounded like the fixed buffer it replaces.
class Preprocessor {
 public:
  static constexpr std::size_t kSpareBytes = 16384;
  static constexpr std::size_t kMaxIncludeName = 43;
  static constexpr std::size_t kMaxIncludePath = 131;
  static constexpr std::size_t kMaxMacroName = 79;
  static constexpr std::size_t kMaxSourceSize = 512 * 1024;
  static constexpr int kMaxIncludes = 256;
  static constexpr int kMaxMacros = 512;

  explicit Preprocessor(CompileMessages& messages) : messages_(messages) {}

  // sourceName names the text for messages and is where includes are looked for (up to its
  // last slash or backslash). False after a message on the console.
  bool Run(const std::string& sourceName, const std::string& source, std::string& out);

  // Merging of definitions with byte-identical headers, on its own for the tests.
  static void MergeDefinitions(std::string& text);

 private:
  struct Included {
    std::size_t begin, end;
    std::string path;
  };

  bool Includes(const std::string& sourceName);
  bool Macros();
  bool Fits(std::size_t growth) const { return text_.size() + growth < capacity_; }
  void Deleted(std::size_t at, std::size_t n);
  void Inserted(std::size_t at, std::size_t n);

  CompileMessages& messages_;
  std::string text_;
  std::size_t capacity_ = 0;
  std::vector<Included> included_;
};

}  // namespace Script
