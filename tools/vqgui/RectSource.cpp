/*
 * Converts a screen layout between its text form and a GUI::RectList, in both directions. Build
 * hands the source line by line to a parser that adds at most one rectangle per line and stops at
 * the first bad one. Dump prints the list in the same form and order, with enough digits for the
 * floats to read back unchanged. Build empties the list first, so after a failure it holds the
 * rectangles of the lines before the error.
 */
#include "tools/vqgui/RectSource.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace RectSource {
namespace {

// Splits at the commas and wants exactly three numbers, each used up to its last character: "1,2",
// "1,,3" and "1,2x,3" are refused, as are inf and nan. The output is written only on success.
bool ParseCorner(const std::string& text, Math::Vector3* out) {
  float v[3] = {};
  std::stringstream s(text);
  std::string part;
  int n = 0;
  while (std::getline(s, part, ',')) {
    if (n >= 3 || part.empty()) return false;
    char* end = nullptr;
    v[n] = std::strtof(part.c_str(), &end);
    if (end == part.c_str() || *end != '\0' || !std::isfinite(v[n])) return false;
    ++n;
  }
  if (n != 3) return false;
  *out = Math::Vector3(v[0], v[1], v[2]);
  return true;
}

// One rect line; false with the reason.
bool ParseLine(const std::string& line, GUI::RectList* list, std::string* why) {
  size_t i = 0;
  // The carriage return counts as a blank because getline removes only the newline, so sources
  // with CRLF line ends parse too.
  auto skipBlanks = [&] {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
  };
  auto word = [&] {
    std::string w;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#') w += line[i++];
    return w;
  };
  skipBlanks();
  if (i >= line.size() || line[i] == '#') return true;
  if (word() != "rect") return *why = "expected a rect line", false;
  skipBlanks();
  if (i >= line.size() || line[i] != '"') return *why = "expected the rectangle's name in quotes", false;
  // Names have no escapes: the next quote ends the name, and a # before it belongs to the name.
  const size_t close = line.find('"', i + 1);
  if (close == std::string::npos) return *why = "a name without its closing quote", false;
  const std::string name = line.substr(i + 1, close - i - 1);
  i = close + 1;
  if (name.empty() || name.size() >= GUI::RectList::kNameBytes) return *why = "a name must have 1 to 31 characters", false;
  Math::Vector3 corners[2];
  bool seen[2] = {false, false};
  for (;;) {
    skipBlanks();
    if (i >= line.size() || line[i] == '#') break;
    const std::string field = word();
    const size_t eq = field.find('=');
    const std::string key = field.substr(0, eq);
    const int which = key == "from" ? 0 : key == "to" ? 1 : -1;
    if (eq == std::string::npos || which < 0) return *why = "unknown field " + field, false;
    if (seen[which]) return *why = "the field " + key + " is given twice", false;
    if (!ParseCorner(field.substr(eq + 1), &corners[which])) return *why = key + "= takes X,Y,Z", false;
    seen[which] = true;
  }
  if (!seen[0] || !seen[1]) return *why = "a rect needs from= and to=", false;
  if (!list->Add(name.c_str(), corners[0], corners[1])) return *why = "more than 100 rectangles", false;
  return true;
}

// Nine significant digits bring a finite float back unchanged; 0.1f prints as 0.100000001.
std::string Number(float v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", double(v));
  return text;
}

}  // namespace

bool Build(const std::string& source, GUI::RectList* list, std::string* error) {
  list->Clear();
  std::stringstream in(source);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::string why;
    if (!ParseLine(line, list, &why)) {
      *error = "line " + std::to_string(number) + ": " + why;
      return false;
    }
  }
  return true;
}

std::string Dump(const GUI::RectList& list) {
  std::string out;
  for (uint32_t i = 0; i < list.Count(); ++i) {
    const GUI::gRect& r = list.At(int32_t(i));
    out += "rect \"" + std::string(list.NameAt(int32_t(i))) + "\" from=" + Number(r.corner0.x) + "," +
           Number(r.corner0.y) + "," + Number(r.corner0.z) + " to=" + Number(r.corner1.x) + "," + Number(r.corner1.y) +
           "," + Number(r.corner1.z) + "\n";
  }
  return out;
}

}  // namespace RectSource
