#pragma once
// Text that came from another machine (a chat line, a player's name) is shown and logged as
// one line of its own: each control character (below 0x20, and 0x7f) becomes a '?', so that
// it can neither start a line of its own in a log nor move a terminal's cursor over another.
#include <cstddef>
#include <string>

namespace Core {

// Up to the text's terminator or `size` bytes, in place.
void MakePlain(char* text, size_t size);
std::string PlainText(std::string text);

}  // namespace Core
