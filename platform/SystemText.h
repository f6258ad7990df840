#pragma once
// The game's text is one byte a character, the first 256 code points (what its fonts draw and
// its typing keeps); the system's text (terminals, log files, dialogs) is UTF-8. Text leaving
// for the system is written through this, so that every byte shows there as the character
// the game draws for it and nothing the game holds is malformed UTF-8 there.
#include <string>
#include <string_view>

namespace Platform {

// Each byte as the UTF-8 of its code point: ASCII as it is, 0x80-0xff as two bytes.
std::string SystemText(std::string_view gameText);

}  // namespace Platform
