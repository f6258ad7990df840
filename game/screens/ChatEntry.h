#pragma once
// The line a player types to the match's chat, in battle and in the wait room. It takes what a
// chat message carries and no more, and a line that holds that much says so where it is typed:
// nothing typed is dropped without a sign. A line wider than its box shows its end, where the
// typing goes on, after "..." for the part scrolled out of sight; every machine shows the sent
// line whole, over as many rows as it takes.
//
// The game's text is one byte a character (Core::PlainText), so the most a line takes is
// counted in characters and none is ever cut in two.
#include <cstddef>
#include <string>

#include "game/match/Protocol.h"

namespace GUI {
class Font;
}

namespace ChatEntry {

// The most a typed line holds: what the text of a chat message carries.
constexpr size_t kMostCharacters = size_t(Match::kChatTextBytes - 1);
// Said at the end of a line that holds the most.
constexpr const char* kFullWords = "(line full)";

// The most a line kept in a buffer of `capacity` bytes (terminator included) holds.
constexpr size_t MostIn(size_t capacity) {
  return capacity == 0 ? 0 : capacity - 1 < kMostCharacters ? capacity - 1 : kMostCharacters;
}

// Appends the printable characters typed to the line (a terminated text in a buffer of
// `capacity` bytes) while it holds fewer than it may; the rest are refused.
void Take(char* line, size_t capacity, const char* typed);
// The line holds the most it may.
bool Full(const char* line, size_t capacity);

// What the box shows of the line's text within `width` pixels: all of it when it fits, else
// "..." and as much of its end as fits. A full line leaves room for kFullWords after it.
std::string Shown(const GUI::Font& font, const char* line, float width, bool full);
// Draws what Shown gives in white with its top-left corner at (x, y) and, for a full line,
// kFullWords in their own colour at the box's right end.
void Draw(const GUI::Font& font, float x, float y, float width, const char* line, bool full);

}  // namespace ChatEntry
