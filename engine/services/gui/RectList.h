#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/services/gui/Shape.h"

namespace FileSys {
class File;
}

// A screen layout: up to 100 named rectangles that place a screen's panels and buttons
// ("GUIs\WaitRoom.txt", "GUIs\LobbyRoom.txt"). Screens look rectangles up by name every
// frame; the list draws nothing.
//
// The file, little-endian despite its ".txt" name:
//   u32 count n (at most 100)
//   n rectangle records of 92 bytes: a word not read, the 16 matrix values (f32, the
//     matrix's own storage order), the first corner (3 f32), the opposite corner (3 f32)
//   n names of 32 bytes, zero-padded
// A file that is short, holds more than 100 rectangles or leaves bytes after the names is
// refused whole and the list keeps what it held.
namespace GUI {

class RectList {
 public:
  static constexpr int32_t kCapacity = 100;
  static constexpr size_t kNameBytes = 32;
  static constexpr size_t kRecordBytes = 92;

  RectList() = default;

  // The rest of an open file (the caller closes it). False, with the reason in *error when
  // given, and the list unchanged, when the bytes are not a sound layout.
  bool Load(FileSys::File& file, std::string* error = nullptr);
  bool Parse(const uint8_t* data, size_t size, std::string* error);
  std::vector<uint8_t> Serialize() const;

  // False when the list is full; the name is cut to 31 characters.
  bool Add(const char* name, const Math::Vector3& corner, const Math::Vector3& opposite);
  void Clear() { count_ = 0; }

  // The first place whose name matches without regard to the case of A-Z; null when none.
  gRect* FindByName(const char* name);
  const gRect* FindByName(const char* name) const;

  uint32_t Count() const { return count_; }
  const gRect& At(int32_t i) const { return rects_[i]; }
  const char* NameAt(int32_t i) const { return names_[i]; }

 private:
  uint32_t count_ = 0;
  gRect rects_[kCapacity];
  char names_[kCapacity][kNameBytes] = {};
};

}  // namespace GUI
