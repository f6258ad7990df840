/*
 * Fills program variables from INI text by way of a table of typed keys. The Add calls must come
 * first, because a scan looks up each key it meets in that table and passes over the unknown ones.
 * Scan walks the text once, Find turns a key into a table entry and an index, and Store converts
 * the value and writes it to the target. A target whose key is absent keeps what it held, so
 * defaults can be set beforehand, and a repeated key overwrites the earlier value.
 */
#include "engine/core/IniTable.h"

#include <cstdio>
#include <cstring>

#include "engine/core/ConsoleVar.h"
#include "engine/core/FileSys.h"
#include "platform/HostFiles.h"
#include "engine/core/Log.h"

namespace Settings {

namespace {


bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool LoadFile(const char* fileName, bool text, std::string* out) {
  // Only kNotFound counts as failure; after any other result the caller goes on with whatever text
  // was delivered.
  if (FileSys::ReadWholeFile(fileName, UINT32_MAX, out, text) == FileSys::ReadResult::kNotFound) {
    Core::Log("Unable to open INI file %s!\n", fileName ? fileName : "");
    return false;
  }
  return true;
}

template <typename T>
void Put(void* base, size_t offset, int64_t index, T value) {
  // The offset is added before the cast and so counts bytes, while index counts elements: offset
  // 128 and index 3 for an int32_t land 140 bytes past base.
  T* slot = reinterpret_cast<T*>(static_cast<char*>(base) + offset) + index;
  std::memcpy(slot, &value, sizeof value);
}

}  // namespace

int IniTable::Add(const char* name, uint32_t type, void* target, uint32_t elementSize, uint32_t elements,
                  bool isArray) {
  if (count_ >= kMaxKeys) {
    Core::Log("INI table full, key %s left out\n", name ? name : "");
    return count_;
  }
  Key& k = keys_[count_];
  // A name is cut to 63 characters, and a longer one then matches only in its cut form.
  std::snprintf(k.name, sizeof k.name, "%s", name ? name : "");
  k.type = type;
  k.elementSize = elementSize;
  k.elements = elements;
  k.isArray = isArray;
  k.target = target;
  return ++count_;
}

int IniTable::AddInt(const char* n, int32_t* t) { return Add(n, kInt, t, 4, 1, false); }
int IniTable::AddFloat(const char* n, float* t) { return Add(n, kFloat, t, 4, 1, false); }
int IniTable::AddBool(const char* n, uint8_t* t) { return Add(n, kBool, t, 1, 1, false); }
int IniTable::AddString(const char* n, char* t, uint32_t capacity) { return Add(n, kString, t, capacity, 1, false); }
int IniTable::AddUInt(const char* n, uint32_t* t) { return Add(n, kUInt, t, 4, 1, false); }
int IniTable::AddDouble(const char* n, double* t) { return Add(n, kDouble, t, 8, 1, false); }
int IniTable::AddByte(const char* n, uint8_t* t) { return Add(n, kByte, t, 1, 1, false); }
int IniTable::AddShort(const char* n, int16_t* t) { return Add(n, kShort, t, 2, 1, false); }
int IniTable::AddUShort(const char* n, uint16_t* t) { return Add(n, kUShort, t, 2, 1, false); }
int IniTable::AddIntArray(const char* n, int32_t* t, uint32_t c) { return Add(n, kIntArray, t, 4, c, true); }
int IniTable::AddFloatArray(const char* n, float* t, uint32_t c) { return Add(n, kFloatArray, t, 4, c, true); }
int IniTable::AddBoolArray(const char* n, uint8_t* t, uint32_t c) { return Add(n, kBoolArray, t, 1, c, true); }
int IniTable::AddStringArray(const char* n, char* t, uint32_t size, uint32_t c) {
  return Add(n, kStringArray, t, size, c, true);
}
int IniTable::AddUIntArray(const char* n, uint32_t* t, uint32_t c) { return Add(n, kUIntArray, t, 4, c, true); }
int IniTable::AddDoubleArray(const char* n, double* t, uint32_t c) { return Add(n, kDoubleArray, t, 8, c, true); }
int IniTable::AddByteArray(const char* n, uint8_t* t, uint32_t c) { return Add(n, kByteArray, t, 1, c, true); }
int IniTable::AddShortArray(const char* n, int16_t* t, uint32_t c) { return Add(n, kShortArray, t, 2, c, true); }
int IniTable::AddUShortArray(const char* n, uint16_t* t, uint32_t c) { return Add(n, kUShortArray, t, 2, c, true); }

// First hit in table order: a plain key by its whole name, or an array key by the name
// before the key's first digit, the digits giving the index.
const IniTable::Key* IniTable::Find(const std::string& key, int64_t* index) const {
  // Width65 stops here at 5, giving the name Width and, further down, index 65. Plain keys compare
  // whole, so a plain Width65 wins if it was added before the array Width.
  size_t digit = 0;
  while (digit < key.size() && !IsDigit(key[digit])) ++digit;
  for (int i = 0; i < count_; ++i) {
    const Key& k = keys_[i];
    if (!k.isArray) {
      if (Platform::EqualNoCase(key.c_str(), k.name)) {
        *index = 0;
        return &k;
      }
    } else if (digit < key.size() && Platform::EqualNoCase(key.substr(0, digit).c_str(), k.name)) {
      int64_t n = 0;
      // The number stops growing once it passes the element count, so a long run of digits cannot
      // overflow: with 10 elements, 123456 stops at 12, which Store rejects.
      for (size_t d = digit; d < key.size() && IsDigit(key[d]) && n <= int64_t(k.elements); ++d)
        n = n * 10 + (key[d] - '0');
      *index = n;
      return &k;
    }
  }
  return nullptr;
}

void IniTable::Store(const Key& k, int64_t index, const std::string& value, size_t offset) const {
  if (!k.target || index < 0 || index >= int64_t(k.elements)) return;  // out of range: ignored
  const char* v = value.c_str();
  // Just the first four characters decide: "TRUE1" stores 1, while "1" and "yes" store 0.
  const bool truth = value.size() >= 4 && Platform::EqualNoCase(value.substr(0, 4).c_str(), "true");
  switch (k.type) {
    case kInt: case kIntArray: Put<int32_t>(k.target, offset, index, Console::TextToInt(v)); break;
    case kFloat: case kFloatArray: Put<float>(k.target, offset, index, Console::TextToFloat(v)); break;
    case kBool: case kBoolArray: Put<uint8_t>(k.target, offset, index, truth ? 1 : 0); break;
    case kUInt: case kUIntArray: Put<uint32_t>(k.target, offset, index, Console::TextToUInt(v)); break;
    case kDouble: case kDoubleArray: Put<double>(k.target, offset, index, Console::TextToDouble(v)); break;
    // The narrow types keep the low bits of the parsed number, so 300 becomes 44 in a byte.
    case kByte: case kByteArray: Put<uint8_t>(k.target, offset, index, uint8_t(Console::TextToInt(v))); break;
    case kShort: case kShortArray: Put<int16_t>(k.target, offset, index, int16_t(Console::TextToInt(v))); break;
    case kUShort: case kUShortArray: Put<uint16_t>(k.target, offset, index, uint16_t(Console::TextToInt(v))); break;
    case kString: case kStringArray: {
      if (k.elementSize == 0) return;
      char* out = static_cast<char*>(k.target) + offset + size_t(index) * k.elementSize;
      // One byte is held back for the terminator; a longer value is cut.
      const size_t n = std::min<size_t>(value.size(), k.elementSize - 1);
      std::memcpy(out, v, n);
      out[n] = 0;
      break;
    }
  }
}

int IniTable::Scan(const std::string& s, bool sections, int maxSections, int stride) const {
  const size_t n = s.size();
  int section = -1;
  size_t i = 0;
  auto skipBlanks = [&] {
    while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
  };
  while (i < n) {
    const char c = s[i];
    if (c == '\t' || c == ' ' || c == '"') {
      ++i;
    } else if (c == '\n' || c == '\r') {
      while (i < n && (s[i] == '\n' || s[i] == '\r')) ++i;
    } else if (c == '/') {
      while (i < n && s[i] != '\n') ++i;
    } else if (c == ';') {
      while (i < n && s[i] != '\n' && s[i] != '\r') ++i;
      while (i < n && (s[i] == '\n' || s[i] == '\r')) ++i;
    } else if (c == '[') {
      // With maxSections 2, the third header raises section to 2 and ends the scan before any of
      // its keys could be stored past the second record.
      if (sections && ++section == maxSections) break;
      const size_t close = s.find(']', i);
      i = close == std::string::npos ? n : close + 1;
    } else if (sections && section < 0) {
      ++i;  // nothing counts before the first header
    } else {
      const size_t start = i;
      while (i < n && s[i] != ' ' && s[i] != '=' && s[i] != '\t' && s[i] != '\n' && s[i] != '\r') ++i;
      // A stray '=' gives an empty key; both branches below step over that '=', so the loop still
      // advances.
      const std::string key = s.substr(start, i - start);
      int64_t index = 0;
      // A stored name of 63 characters plus 20 index digits just fits; longer keys count as
      // unknown.
      const Key* k = key.size() < size_t(kNameSize) + 20 ? Find(key, &index) : nullptr;
      skipBlanks();
      if (k) {
        // The '=' is optional: "Width5 12" reads like "Width5 = 12".
        if (i < n && s[i] == '=') {
          ++i;
          skipBlanks();
        }
        std::string value;
        if (i < n && s[i] == '"') {
          // A quoted value may span lines, and without a closing quote it takes the rest of the
          // file.
          const size_t close = s.find('"', i + 1);
          const size_t end = close == std::string::npos ? n : close;
          value = s.substr(i + 1, end - i - 1);
          i = end == n ? n : end + 1;
        } else {
          // Only a single text keeps its blanks; a text array's element ends at the first.
          const bool text = k->type == kString;
          // A plain text runs to the line end, including any ';' and trailing blanks. Other values
          // end at a blank, so "A=1 B=2" sets two keys.
          const size_t vs = i;
          while (i < n && s[i] != '\n' && s[i] != '\r' &&
                 (text || (s[i] != '"' && s[i] != ' ' && s[i] != '\t')))
            ++i;
          value = s.substr(vs, i - vs);
        }
        if (value.size() > size_t(kMaxValue)) value.resize(kMaxValue);
        // Here section is at least 0, as text before the first header never gets this far. Stride
        // 64 puts section 2 at byte 128.
        const size_t offset = sections ? size_t(section) * size_t(stride) : 0;
        Store(*k, index, value, offset);
      } else {
        // Skipping the opening quote makes the skip end at the closing one, so keys after it on
        // the line are still read.
        if (i < n && s[i] == '=') {
          ++i;
          while (i < n && (s[i] == ' ' || s[i] == '\t' || s[i] == '"')) ++i;
        }
        while (i < n && s[i] != '\n' && s[i] != '\r' && s[i] != '"') ++i;
      }
    }
  }
  return section + 1;
}

bool IniTable::Read(const char* fileName) {
  std::string text;
  if (!LoadFile(fileName, false, &text)) return false;
  Scan(text, false, 0, 0);
  return true;
}

int IniTable::ReadSections(const char* fileName, int maxSections, int stride) {
  std::string text;
  // A negative maxSections would never equal the section counter, and a negative stride would turn
  // into a huge offset.
  if (!LoadFile(fileName, true, &text) || maxSections < 0 || stride < 0) return 0;
  return Scan(text, true, maxSections, stride);
}

int IniTable::CountSections(const char* fileName) {
  std::string text;
  if (!LoadFile(fileName, true, &text)) return 0;
  int count = 0;
  // Brackets inside comments and values count too, so this can exceed the headers that
  // ReadSections meets.
  for (char c : text) count += c == '[';
  return count;
}

}  // namespace Settings
