#pragma once
#include <cstdint>
#include <string>

namespace Settings {

// Reads INI-style text straight into program variables. Keys are declared with their type
// and target, then a file is read; keys with an index after the name (Width65) fill arrays.
// Every target carries its size: texts their capacity, arrays their element count, so no
// line of a file can write past one.
class IniTable {
 public:
  static constexpr int kMaxKeys = 128;
  static constexpr int kNameSize = 64;
  static constexpr int kMaxValue = 255;

  enum Type : uint32_t {
    kInt = 0, kFloat = 1, kBool = 2, kString = 3, kUInt = 4, kDouble = 5,
    kIntArray = 6, kFloatArray = 7, kBoolArray = 8, kStringArray = 9, kUIntArray = 10,
    kDoubleArray = 11, kByte = 12, kByteArray = 13, kShort = 20, kShortArray = 21,
    kUShort = 22, kUShortArray = 23,
  };

  IniTable() = default;

  // Each returns the new key count (unchanged when the table is full).
  int AddInt(const char* name, int32_t* target);
  int AddFloat(const char* name, float* target);
  int AddBool(const char* name, uint8_t* target);
  int AddString(const char* name, char* target, uint32_t capacity);
  int AddUInt(const char* name, uint32_t* target);
  int AddDouble(const char* name, double* target);
  int AddByte(const char* name, uint8_t* target);
  int AddShort(const char* name, int16_t* target);
  int AddUShort(const char* name, uint16_t* target);
  int AddIntArray(const char* name, int32_t* target, uint32_t count);
  int AddFloatArray(const char* name, float* target, uint32_t count);
  int AddBoolArray(const char* name, uint8_t* target, uint32_t count);
  int AddStringArray(const char* name, char* target, uint32_t elementSize, uint32_t count);
  int AddUIntArray(const char* name, uint32_t* target, uint32_t count);
  int AddDoubleArray(const char* name, double* target, uint32_t count);
  int AddByteArray(const char* name, uint8_t* target, uint32_t count);
  int AddShortArray(const char* name, int16_t* target, uint32_t count);
  int AddUShortArray(const char* name, uint16_t* target, uint32_t count);

  // Reads every known key of the file into its target; false when it cannot be opened.
  bool Read(const char* fileName);
  // Section s stores at target + s * stride bytes; stops at the header of section
  // maxSections. Returns the number of headers read, the stopping one included.
  int ReadSections(const char* fileName, int maxSections, int stride);
  // The number of '[' in the file.
  int CountSections(const char* fileName);

  int Count() const { return count_; }

 private:
  struct Key {
    char name[kNameSize] = {};
    uint32_t type = 0;
    uint32_t elementSize = 0;  // bytes per element; the capacity of a text
    uint32_t elements = 1;     // array element count
    bool isArray = false;
    void* target = nullptr;
  };

  int Add(const char* name, uint32_t type, void* target, uint32_t elementSize, uint32_t elements, bool isArray);
  const Key* Find(const std::string& key, int64_t* index) const;
  void Store(const Key& key, int64_t index, const std::string& value, size_t offset) const;
  int Scan(const std::string& text, bool sections, int maxSections, int stride) const;

  Key keys_[kMaxKeys];
  int count_ = 0;
};

}  // namespace Settings
