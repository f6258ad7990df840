#pragma once
// Text that came from another machine or a file (a chat line, a player's name, a mission's
// group and design names, a file name a server offers) is shown and logged as one line of its
// own: each control character becomes a '?', so that it can neither start a line of its own
// in a log nor move a terminal's cursor over another.
//
// The game's text is one byte a character, the first 256 code points: the fonts draw bytes
// 0x20-0x7e and 0xa0-0xff, typing keeps only those, and missions and replays store names so.
// The controls are therefore the bytes below 0x20, 0x7f and 0x80-0x9f; a '?' takes the place
// of one byte, so a cleaned text keeps its length and no field is cut inside a character.
// Where text leaves for the system (a log file, standard error, a dialog) each byte is
// written as the UTF-8 of its code point (Platform::SystemText): a cleaned text then holds
// nothing above U+00FF, so a peer's line separator, direction override or malformed UTF-8
// reaches no terminal as such: U+202E, sent as e2 80 ae, shows as U+00E2, '?', U+00AE.
#include <cstddef>
#include <string>

namespace Core {

// Up to the text's terminator or `size` bytes, in place.
void MakePlain(char* text, size_t size);
std::string PlainText(std::string text);
// The same for a text of several lines (a message, a suggestion): its line feeds stay.
std::string PlainLines(std::string text);

}  // namespace Core
