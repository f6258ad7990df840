/*
 * Converts between a line-based text and a GUI::GuiSet. Build takes the text line by line:
 * Tokenize cuts a line into tokens, Line hands them out with range checks, and BuildLine stores
 * the result in the set. The only state carried from one line to the next is the set and the
 * pointer to the open page, which a page line sets and an end line clears. Errors travel as a flag
 * and a text, not as exceptions; the first one on a line is kept and Build puts the line number
 * before it. Dump writes a set in the same syntax and leaves out most fields that hold their
 * default.
 */
#include "tools/vqgui/GuiSource.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <vector>

namespace GuiSource {
namespace {

struct Token {
  std::string key;  // empty for a plain word or quoted text
  std::string value;
  // Lets Build tell a quoted text from a bare word, since a line may not start with a quoted one.
  bool quoted = false;
};

// Splits a line into words, quoted texts and key=value pairs; false on an unclosed quote.
bool Tokenize(const std::string& line, std::vector<Token>* out, std::string* error) {
  size_t i = 0;
  auto quoted = [&](std::string* text) {
    ++i;  // the opening quote
    while (i < line.size() && line[i] != '"') {
      char c = line[i++];
      if (c == '\\' && i < line.size()) {
        const char e = line[i++];
        c = e == 'n' ? '\n' : e;
      }
      *text += c;
    }
    if (i >= line.size()) {
      *error = "a text without its closing quote";
      return false;
    }
    ++i;
    return true;
  };
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    // A # starts a comment wherever a token could begin, and it also ends an unquoted word or
    // value. A text containing # must therefore be quoted.
    if (line[i] == '#') break;
    Token t;
    if (line[i] == '"') {
      t.quoted = true;
      if (!quoted(&t.value)) return false;
      out->push_back(t);
      continue;
    }
    // A word ends at the first =, which makes it a key. The value after it may contain further =
    // signs: a=b=c gives key a and value b=c.
    std::string word;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '=' && line[i] != '#') word += line[i++];
    if (i < line.size() && line[i] == '=') {
      ++i;
      t.key = word;
      if (i < line.size() && line[i] == '"') {
        t.quoted = true;
        if (!quoted(&t.value)) return false;
      } else {
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '#') t.value += line[i++];
      }
    } else {
      t.value = word;
    }
    out->push_back(t);
  }
  return true;
}

// Gives typed access to the tokens of one line. Words are read by position, where word 0 is the
// kind, and fields by key in any order. A failed getter records the error and still returns
// something usable, so callers can read several values in a row and test ok() once at the end.
class Line {
 public:
  Line(const std::vector<Token>& tokens, std::string* error) : error_(error) {
    for (const Token& t : tokens) {
      if (t.key.empty()) {
        words_.push_back(t);
      } else if (!fields_.emplace(t.key, t).second) {
        Fail("the field " + t.key + " is given twice");
      }
    }
  }
  bool ok() const { return ok_; }
  size_t Words() const { return words_.size(); }

  // Only the first error is kept, since later ones are often just its results. It returns false so
  // that callers can write `return l.Fail(...)`.
  bool Fail(const std::string& why) {
    if (ok_) *error_ = why;
    ok_ = false;
    return false;
  }
  std::string Text(size_t i) {
    // A missing word reads as an empty text. Number then fails on that text too, but the message
    // stays "too few values".
    if (i >= words_.size()) Fail("too few values");
    return i < words_.size() ? words_[i].value : std::string();
  }
  long Number(size_t i, long lo, long hi) {
    const std::string s = Text(i);
    return Parse(s, lo, hi, "value " + std::to_string(i));
  }
  // Leaves *out alone when the key is absent, so the record's default stands. The value is cast to
  // T after the range check, so `hi` must fit T.
  template <typename T>
  void Field(const char* key, T* out, long lo, long hi) {
    auto it = Take(key);
    if (it != nullptr) *out = T(Parse(it->value, lo, hi, key));
  }
  void Float(const char* key, float* out) {
    if (const Token* t = Take(key)) *out = ParseFloat(t->value, key);
  }
  void Text(const char* key, char* out, size_t capacity) {
    const Token* t = Take(key);
    if (t == nullptr) return;
    // The copy below is cut to the capacity and always terminated, but the recorded error still
    // makes the whole line fail.
    if (t->value.size() >= capacity) Fail(std::string("the text of ") + key + " is longer than its field");
    std::snprintf(out, capacity, "%s", t->value.c_str());
  }
  // Reads n numbers separated by commas, as in at=1,2.5,0. An absent key is an error only if
  // `required`. True means that the key was present, not that its numbers were good; ok() tells
  // that.
  bool Vector(const char* key, int n, float* out, bool required) {
    const Token* t = Take(key);
    if (t == nullptr) return required ? Fail(std::string("missing ") + key + "=") : false;
    std::stringstream s(t->value);
    std::string part;
    int got = 0;
    while (std::getline(s, part, ',')) {
      // Surplus numbers are counted but not stored, so `out` is never written past n and the count
      // check can still report them.
      if (got < n) out[got] = ParseFloat(part, key);
      ++got;
    }
    if (got != n) Fail(std::string(key) + " needs " + std::to_string(n) + " numbers");
    return true;
  }
  // Every field must have been used.
  void Finish() {
    for (const auto& [key, token] : fields_) {
      if (used_.count(key) == 0) Fail("unknown field " + key);
    }
  }

 private:
  // The lookups by key go through here, because the mark it leaves is what Finish checks. The
  // pointer stays valid since fields_ does not change after the constructor.
  const Token* Take(const char* key) {
    auto it = fields_.find(key);
    if (it == fields_.end()) return nullptr;
    used_[key] = true;
    return &it->second;
  }
  long Parse(const std::string& s, long lo, long hi, const std::string& what) {
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    // strtol stops at the first character it can't use, so 12px leaves `end` on the p and is
    // refused. The empty text needs its own test: it would otherwise pass as 0.
    if (s.empty() || *end != '\0' || v < lo || v > hi) {
      Fail(what + " must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
      return lo;
    }
    return v;
  }
  float ParseFloat(const std::string& s, const std::string& what) {
    char* end = nullptr;
    const float v = std::strtof(s.c_str(), &end);
    if (s.empty() || *end != '\0') Fail(what + " must be a number");
    return v;
  }

  std::vector<Token> words_;
  std::map<std::string, Token> fields_;
  std::map<std::string, bool> used_;
  // Belongs to the caller and must outlive this object; Build passes its local `why`.
  std::string* error_;
  bool ok_ = true;
};

// Copies word `index` into a fixed array. A name with spaces works if it is quoted, because a
// quoted text is one word.
void Name(Line& l, char* out, size_t capacity, size_t index) {
  const std::string name = l.Text(index);
  if (name.size() >= capacity) l.Fail("the name \"" + name + "\" is longer than " + std::to_string(capacity - 1));
  std::snprintf(out, capacity, "%s", name.c_str());
}

// Stores one line in the set. `*page` is the open page or null: skins, images and page lines need
// it null, the rest need it set. Slots are claimed and elements counted before all their fields
// are checked, so a failed line can leave a partly filled entry behind.
bool BuildLine(Line& l, const std::string& kind, GUI::GuiSet* set, GUI::Page** page) {
  // The largest value that also fits where long has 32 bits.
  constexpr long kU32 = 0x7FFFFFFF;
  if (kind == "buttonskin" || kind == "textboxskin" || kind == "image") {
    if (*page != nullptr) return l.Fail(kind + " inside a page");
    const long slot = l.Number(1, 0, GUI::GuiSet::kMaxResources - 1);
    // Number returns its lower bound on failure, here 0. Without this stop a bad slot number would
    // go on to fill slot 0.
    if (!l.ok()) return false;
    if (kind == "buttonskin") {
      if (set->buttonSkinFiles[slot] != nullptr) return l.Fail("button skin slot given twice");
      auto f = std::make_unique<GUI::ButtonSkinFile>();
      f->width = uint32_t(l.Number(2, 1, 4096));
      f->height = uint32_t(l.Number(3, 1, 4096));
      l.Text("normal", f->normal, sizeof f->normal);
      l.Text("hover", f->hover, sizeof f->hover);
      l.Text("pressed", f->pressed, sizeof f->pressed);
      l.Text("disabled", f->disabled, sizeof f->disabled);
      set->buttonSkinFiles[slot] = std::move(f);
    } else if (kind == "textboxskin") {
      if (set->textBoxSkinFiles[slot] != nullptr) return l.Fail("text-box skin slot given twice");
      auto f = std::make_unique<GUI::TextBoxSkinFile>();
      f->border = uint32_t(l.Number(2, 0, 256));
      f->height = uint32_t(l.Number(3, 1, 4096));
      l.Text("image", f->image, sizeof f->image);
      set->textBoxSkinFiles[slot] = std::move(f);
    } else {
      if (set->imageFiles[slot] != nullptr) return l.Fail("image slot given twice");
      auto f = std::make_unique<GUI::ImageFile>();
      Name(l, f->name, sizeof f->name, 2);
      set->imageFiles[slot] = std::move(f);
    }
    return l.ok();
  }
  if (kind == "page") {
    if (*page != nullptr) return l.Fail("page inside a page (missing end)");
    const long slot = l.Number(1, 0, GUI::GuiSet::kMaxPages - 1);
    if (!l.ok()) return false;
    if (set->pages[slot] != nullptr) return l.Fail("page slot given twice");
    set->pages[slot] = std::make_unique<GUI::Page>();
    *page = set->pages[slot].get();
    Name(l, (*page)->name, sizeof (*page)->name, 2);
    return l.ok();
  }
  if (kind == "end") {
    // An end without a page is an error, so each page line pairs with exactly one end.
    if (*page == nullptr) return l.Fail("end outside a page");
    *page = nullptr;
    return true;
  }
  if (*page == nullptr) return l.Fail(kind + " outside a page");
  GUI::Page& p = **page;
  float v[3] = {0, 0, 0};
  if (kind == "slide") {
    l.Float("time", &p.slideTime);
    if (l.Vector("offset", 3, v, false)) p.slideOffset = Math::Vector3(v[0], v[1], v[2]);
    return l.ok();
  }
  if (kind == "button") {
    if (p.buttons.Full()) return l.Fail("more than 100 buttons");
    GUI::PageButton& b = p.buttons.records[p.buttons.count++];
    // Resets the record to its defaults, because the fields not named on the line are left as they
    // are.
    b = GUI::PageButton{};
    Name(l, b.name, sizeof b.name, 1);
    l.Vector("at", 3, v, true);
    b.position = Math::Vector3(v[0], v[1], v[2]);
    l.Field("skin", &b.skin, 0, kU32);
    l.Field("style", &b.style, 0, 255);
    l.Text("caption", b.caption, sizeof b.caption);
    l.Field("captionstyle", &b.captionStyle, 0, 255);
    l.Text("tooltip", b.tooltip, sizeof b.tooltip);
    l.Field("enabled", &b.enabled, 0, 255);
    l.Field("depth", &b.depth, 0, 255);
    l.Field("hidden", &b.hidden, 0, 255);
    // The page is stored as its slot plus one, so opens=0 becomes 1 and can't be confused with a
    // targetPage of 0. Here -1 stands for "not given" and leaves the default in place.
    long opens = -1;
    l.Field("opens", &opens, 0, GUI::GuiSet::kMaxPages - 1);
    if (opens >= 0) b.targetPage = uint16_t(opens + 1);
    l.Field("layer", &b.targetLayer, 0, 127);
    l.Field("hidewhileopen", &b.hideWhileOpen, 0, 255);
    l.Field("closespage", &b.closesOwnPage, 0, 255);
    l.Field("skin1", &b.skin1, 0, kU32);
    l.Field("skin2", &b.skin2, 0, kU32);
    l.Field("check", &b.checkState, 0, 2);
    return l.ok();
  }
  if (kind == "textbox") {
    if (p.textBoxes.Full()) return l.Fail("more than 100 text boxes");
    GUI::PageTextBox& t = p.textBoxes.records[p.textBoxes.count++];
    t = GUI::PageTextBox{};
    Name(l, t.name, sizeof t.name, 1);
    l.Vector("from", 3, v, true);
    t.corner = Math::Vector3(v[0], v[1], v[2]);
    l.Vector("to", 3, v, true);
    t.opposite = Math::Vector3(v[0], v[1], v[2]);
    l.Field("skin", &t.skin, 0, kU32);
    l.Text("text", t.text, sizeof t.text);
    l.Field("max", &t.maxLength, 1, 1024);
    l.Field("password", &t.password, 0, 255);
    l.Field("depth", &t.depth, 0, 255);
    l.Field("hidden", &t.hidden, 0, 255);
    // Tested after both fields are read, so it also covers a default maxLength. The text must be
    // shorter than the limit: max=8 takes at most 7 characters.
    if (std::strlen(t.text) >= t.maxLength) l.Fail("the text is longer than max");
    return l.ok();
  }
  if (kind == "picture") {
    if (p.images.Full()) return l.Fail("more than 100 images");
    GUI::PageImage& e = p.images.records[p.images.count++];
    e = GUI::PageImage{};
    Name(l, e.name, sizeof e.name, 1);
    l.Vector("at", 3, v, true);
    e.position = Math::Vector3(v[0], v[1], v[2]);
    l.Field("image", &e.image, 0, GUI::GuiSet::kMaxResources - 1);
    l.Field("style", &e.style, 0, 255);
    l.Field("depth", &e.depth, 0, 255);
    l.Field("hidden", &e.hidden, 0, 255);
    return l.ok();
  }
  if (kind == "label") {
    if (p.labels.Full()) return l.Fail("more than 100 labels");
    GUI::PageLabel& e = p.labels.records[p.labels.count++];
    e = GUI::PageLabel{};
    Name(l, e.name, sizeof e.name, 1);
    l.Vector("at", 3, v, true);
    e.centre = Math::Vector3(v[0], v[1], v[2]);
    float size[2] = {0, 0};
    l.Vector("size", 2, size, true);
    e.width = size[0];
    e.height = size[1];
    l.Text("text", e.text, sizeof e.text);
    l.Field("centred", &e.centred, 0, 255);
    l.Field("style", &e.style, 0, 255);
    l.Field("picture", &e.picture, 0, kU32);
    l.Field("pictureimage", &e.pictureIsImage, 0, 255);
    l.Field("depth", &e.depth, 0, 255);
    l.Field("hidden", &e.hidden, 0, 255);
    return l.ok();
  }
  return l.Fail("unknown line kind " + kind);
}

// Undoes what Tokenize does to a quoted text. Line breaks must be escaped because Build splits its
// input at them before it looks at quotes.
std::string Quote(const char* text) {
  std::string out = "\"";
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '"' || *p == '\\') out += '\\';
    if (*p == '\n') {
      out += "\\n";
      continue;
    }
    out += *p;
  }
  return out + '"';
}

std::string Num(float f) {
  char s[32];
  // Nine significant digits bring back the same float, though not in the shortest form: 0.1f
  // prints as 0.100000001.
  std::snprintf(s, sizeof s, "%.9g", double(f));
  return s;
}

std::string Vec(const Math::Vector3& v) { return Num(v.x) + "," + Num(v.y) + "," + Num(v.z); }

// Leaves the field out when it equals `unless`. Build then falls back on the default of a new
// record, so `unless` must be that default or the value changes on the way back.
void Put(std::string& out, const char* key, long value, long unless) {
  if (value != unless) out += std::string(" ") + key + "=" + std::to_string(value);
}

void PutText(std::string& out, const char* key, const char* text) {
  if (text[0] != '\0') out += std::string(" ") + key + "=" + Quote(text);
}

}  // namespace

// Fills `set` from the text and stops at the first bad line, with its number in *error. Whatever
// earlier lines stored stays in the set, so on false the caller should not use it.
bool Build(const std::string& source, GUI::GuiSet* set, std::string* error) {
  std::stringstream in(source);
  std::string text;
  GUI::Page* page = nullptr;
  for (int number = 1; std::getline(in, text); ++number) {
    std::vector<Token> tokens;
    std::string why;
    bool ok = Tokenize(text, &tokens, &why);
    // Blank lines and pure comments give no tokens and are accepted, but they still count towards
    // the line number.
    if (ok && !tokens.empty()) {
      if (!tokens[0].key.empty() || tokens[0].quoted) {
        ok = false;
        why = "a line starts with its kind";
      } else {
        Line line(tokens, &why);
        ok = line.ok() && BuildLine(line, tokens[0].value, set, &page);
        // Finish runs only if the line was otherwise good, and it can fail in turn, so ok() is
        // asked again below.
        if (ok) line.Finish();
        ok = ok && line.ok();
      }
    }
    if (!ok) {
      *error = "line " + std::to_string(number) + ": " + why;
      return false;
    }
  }
  if (page != nullptr) {
    *error = "the last page has no end";
    return false;
  }
  return true;
}

// Slots are written with their numbers and empty ones are skipped, so gaps survive a rebuild.
// Skins and images come before the pages because BuildLine refuses them inside one.
std::string Dump(const GUI::GuiSet& set) {
  std::string out;
  for (int32_t slot = 0; slot < GUI::GuiSet::kMaxResources; ++slot) {
    if (const GUI::ButtonSkinFile* f = set.GetButtonSkinFile(slot)) {
      out += "buttonskin " + std::to_string(slot) + " " + std::to_string(f->width) + " " + std::to_string(f->height);
      PutText(out, "normal", f->normal);
      PutText(out, "hover", f->hover);
      PutText(out, "pressed", f->pressed);
      PutText(out, "disabled", f->disabled);
      out += "\n";
    }
  }
  for (int32_t slot = 0; slot < GUI::GuiSet::kMaxResources; ++slot) {
    if (const GUI::TextBoxSkinFile* f = set.GetTextBoxSkinFile(slot)) {
      out += "textboxskin " + std::to_string(slot) + " " + std::to_string(f->border) + " " + std::to_string(f->height);
      PutText(out, "image", f->image);
      out += "\n";
    }
  }
  for (int32_t slot = 0; slot < GUI::GuiSet::kMaxResources; ++slot) {
    if (const GUI::ImageFile* f = set.GetImageFile(slot)) out += "image " + std::to_string(slot) + " " + Quote(f->name) + "\n";
  }
  for (int32_t slot = 0; slot < GUI::GuiSet::kMaxPages; ++slot) {
    const GUI::Page* p = set.GetPage(slot);
    if (p == nullptr) continue;
    out += "\npage " + std::to_string(slot) + " " + Quote(p->name) + "\n";
    // Written only if one of the two values is not zero, and then both are given.
    if (p->slideTime != 0.0f || !Math::Vector3::Equals(p->slideOffset, Math::Vector3())) {
      out += "  slide time=" + Num(p->slideTime) + " offset=" + Vec(p->slideOffset) + "\n";
    }
    // A fresh button supplies the defaults for enabled and depth, so these two follow the struct
    // if it changes. The other limits passed to Put are literals and have to be kept in step by
    // hand.
    const GUI::PageButton defaults;
    for (int32_t i = 0; i < p->buttons.count; ++i) {
      const GUI::PageButton& b = p->buttons.records[i];
      out += "  button " + Quote(b.name) + " at=" + Vec(b.position);
      Put(out, "skin", b.skin, 0);
      Put(out, "style", b.style, 0);
      PutText(out, "caption", b.caption);
      Put(out, "captionstyle", b.captionStyle, 0);
      PutText(out, "tooltip", b.tooltip);
      Put(out, "enabled", b.enabled, defaults.enabled);
      Put(out, "depth", b.depth, defaults.depth);
      Put(out, "hidden", b.hidden, 0);
      // Takes off the one that BuildLine adds. A targetPage of 0 becomes -1, which equals
      // `unless`, and the field is left out.
      Put(out, "opens", long(b.targetPage) - 1, -1);
      Put(out, "layer", b.targetLayer, 0);
      Put(out, "hidewhileopen", b.hideWhileOpen, 0);
      Put(out, "closespage", b.closesOwnPage, 0);
      Put(out, "skin1", b.skin1, 0);
      Put(out, "skin2", b.skin2, 0);
      Put(out, "check", b.checkState, 0);
      out += "\n";
    }
    for (int32_t i = 0; i < p->textBoxes.count; ++i) {
      const GUI::PageTextBox& t = p->textBoxes.records[i];
      out += "  textbox " + Quote(t.name) + " from=" + Vec(t.corner) + " to=" + Vec(t.opposite);
      Put(out, "skin", t.skin, 0);
      PutText(out, "text", t.text);
      Put(out, "max", t.maxLength, 1024);
      Put(out, "password", t.password, 0);
      Put(out, "depth", t.depth, 128);
      Put(out, "hidden", t.hidden, 0);
      out += "\n";
    }
    for (int32_t i = 0; i < p->images.count; ++i) {
      const GUI::PageImage& e = p->images.records[i];
      // The image number is written even when it is 0, unlike the optional fields after it.
      out += "  picture " + Quote(e.name) + " at=" + Vec(e.position) + " image=" + std::to_string(e.image);
      Put(out, "style", e.style, 0);
      Put(out, "depth", e.depth, 128);
      Put(out, "hidden", e.hidden, 0);
      out += "\n";
    }
    // Elements are written in array order and BuildLine appends them in line order, so each keeps
    // its index within its own kind.
    for (int32_t i = 0; i < p->labels.count; ++i) {
      const GUI::PageLabel& e = p->labels.records[i];
      out += "  label " + Quote(e.name) + " at=" + Vec(e.centre) + " size=" + Num(e.width) + "," + Num(e.height);
      PutText(out, "text", e.text);
      Put(out, "centred", e.centred, 0);
      Put(out, "style", e.style, 0);
      Put(out, "picture", long(e.picture), 0);
      Put(out, "pictureimage", e.pictureIsImage, 0);
      Put(out, "depth", e.depth, 128);
      Put(out, "hidden", e.hidden, 0);
      out += "\n";
    }
    out += "end\n";
  }
  return out;
}

}  // namespace GuiSource
