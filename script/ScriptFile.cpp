#include "script/ScriptFile.h"

#include <cstdint>

#include "engine/core/FileSys.h"

namespace Script {

namespace {

// Scripts and includes come through the file layer, so they may be archive members and their
// names are found without regard to case. A bounded size keeps a stray name off huge files.
constexpr uint32_t kMaxScriptFileSize = 16u << 20;

}  // namespace

bool ReadScriptFile(const std::string& path, bool textMode, std::string& out) {
  if (path.empty()) return false;
  if (FileSys::ReadWholeFile(path.c_str(), kMaxScriptFileSize, &out, textMode) != FileSys::ReadResult::kOk)
    return false;
  if (textMode) out = ToLineFeeds(out);
  return true;
}

std::string ToLineFeeds(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace Script
