#pragma once
#include <string>

namespace Script {

// Reads a script or include file whole through the file layer (disk or mounted archive).
// Text mode turns CR LF into LF.
bool ReadScriptFile(const std::string& path, bool textMode, std::string& out);

// CR LF pairs become LF, as a text-mode read does.
std::string ToLineFeeds(const std::string& text);

}  // namespace Script
