/*
 * Replaces control bytes with '?' one for one, in the caller's buffer or in a returned string.
 */
#include "engine/core/PlainText.h"

namespace Core {

namespace {

char Plain(char ch) {
  // Where char is signed, bytes from 0x80 up are negative and would all pass the "below 0x20"
  // test, turning accented letters into '?'.
  const unsigned char c = static_cast<unsigned char>(ch);
  const bool control = (c < 0x20 && c != 0) || (c >= 0x7f && c < 0xa0);
  return control ? '?' : ch;
}

}  // namespace

void MakePlain(char* text, size_t size) {
  for (size_t i = 0; i < size && text[i] != '\0'; ++i) text[i] = Plain(text[i]);
}

std::string PlainText(std::string text) {
  for (char& ch : text) ch = Plain(ch);
  return text;
}

// Only '\n' is spared; a carriage return or tab still becomes '?'.
std::string PlainLines(std::string text) {
  for (char& ch : text)
    if (ch != '\n') ch = Plain(ch);
  return text;
}

}  // namespace Core
