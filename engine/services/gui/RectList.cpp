/*
 * Converts a list of named rectangles to and from its byte layout and finds rectangles by name.
 * Load hands the file's bytes to Parse, which checks the count and exact size, fills local copies
 * and stores them last. Rectangles and names sit in two arrays that share an index; entries at or
 * past the count are stale.
 */
#include "engine/services/gui/RectList.h"

#include <cstring>

#include "engine/core/ByteStream.h"
#include "engine/core/FileSys.h"
#include "engine/core/VectorBytes.h"
#include "platform/HostFiles.h"

namespace GUI {

bool RectList::Load(FileSys::File& file, std::string* error) {
  std::vector<uint8_t> bytes(file.GetSize());
  bytes.resize(bytes.empty() ? 0 : file.Read(bytes.data(), uint32_t(bytes.size())));
  std::string why;
  if (Parse(bytes.data(), bytes.size(), &why)) return true;
  if (error != nullptr) *error = why;
  return false;
}

bool RectList::Parse(const uint8_t* data, size_t size, std::string* error) {
  auto refuse = [error](const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  Core::ByteReader in(data, size);
  const uint32_t n = in.u32();
  if (!in.ok()) return refuse("the layout ends before its count");
  if (n > uint32_t(kCapacity)) return refuse("the layout holds " + std::to_string(n) + " rectangles; at most 100 fit");
  // Each rectangle takes 92 + 32 = 124 bytes, so a count of 2 needs exactly 248 bytes after it.
  if (in.remaining() != size_t(n) * (kRecordBytes + kNameBytes))
    return refuse("the layout's size does not match its count of " + std::to_string(n));

  // Read into a copy so that a refused file leaves the list as it was.
  gRect rects[kCapacity];
  char names[kCapacity][kNameBytes] = {};
  for (uint32_t i = 0; i < n; ++i) {
    in.skip(4);  // the shape's table word in memory; meaningless in a file
    // The matrix is kept as stored, not rebuilt from the corners, and corners in either order are
    // accepted; HitTest orders them later.
    for (float& v : rects[i].transform.m) v = in.f32();
    rects[i].corner0 = ReadVector(in);
    rects[i].corner1 = ReadVector(in);
  }
  for (uint32_t i = 0; i < n; ++i) in.text(kNameBytes, names[i], kNameBytes);
  if (!in.ok()) return refuse("the layout is damaged");

  count_ = n;
  for (uint32_t i = 0; i < n; ++i) {
    rects_[i] = rects[i];
    std::memcpy(names_[i], names[i], kNameBytes);
  }
  return true;
}

std::vector<uint8_t> RectList::Serialize() const {
  Core::ByteWriter out;
  out.u32(count_);
  for (uint32_t i = 0; i < count_; ++i) {
    out.u32(0);
    for (float v : rects_[i].transform.m) out.f32(v);
    WriteVector(out, rects_[i].corner0);
    WriteVector(out, rects_[i].corner1);
  }
  for (uint32_t i = 0; i < count_; ++i) out.text(names_[i], kNameBytes);
  return out.take();
}

bool RectList::Add(const char* name, const Math::Vector3& corner, const Math::Vector3& opposite) {
  if (count_ >= uint32_t(kCapacity)) return false;
  rects_[count_] = gRect(corner, opposite);
  // Zeroing all 32 bytes keeps a terminator after a 31-character name, where strncpy writes none.
  std::memset(names_[count_], 0, kNameBytes);
  std::strncpy(names_[count_], name, kNameBytes - 1);
  ++count_;
  return true;
}

// Add accepts duplicate names; the lowest index wins. The pointer leads into the list's own array,
// so a later Parse can change the rectangle behind it.
gRect* RectList::FindByName(const char* name) {
  for (uint32_t i = 0; i < count_; ++i)
    if (Platform::EqualNoCase(names_[i], name, RectList::kNameBytes)) return &rects_[i];
  return nullptr;
}

const gRect* RectList::FindByName(const char* name) const { return const_cast<RectList*>(this)->FindByName(name); }

}  // namespace GUI
