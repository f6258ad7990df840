// The .gui file: the whole GUI set, written and read field by field in the little-endian
// layout of the original 32-bit program, whatever this compiler does with the structs.
// Pointer fields of that program are not in the file (pages and resources are written by
// slot). All integers are u32 unless marked.
//
//   u32 page count, then per non-empty page slot in ascending order:
//     u32 slot (0-999), char name[32]
//     4 pools (buttons, text boxes, images, labels): u32 count, u32 record size, records
//     chunks: u32 count, u32 size, count x size bytes; chunk 1 = {1, 16}: f32 slideTime,
//       f32 slideOffset[3]; the end chunk is {0, 0}. A label record size of 0 ends the page
//       without chunks.
//   button skins:  u32 count, u32 record size 1048, per record u32 slot (0-99) + record
//   text-box skins: u32 count, u32 record size 268, per record u32 slot + record
//   images:        u32 count, u32 record size 260, per record u32 slot + record
//
//   Button (396)                 Text box (1104)            Image (56)
//     0 char name[32]              0 char name[32]            0 char name[32]
//    32 char tooltip[256]         32 char text[1024]         32 f32 position[3]
//   288 skin slot (state 0)     1056 maximum length          44 image slot
//   292 u8 style, 3 reserved    1060 u8 password, 3 res.     48 u8 style
//   296 f32 position[3]         1064 skin slot               49 u8 clicked
//   308 u8 caption style        1068 f32 corner[3]           50 u8 depth
//   309 char caption[64]        1080 f32 opposite[3]         51 u8 hidden
//   373 u8 clicked              1092 u8 focused              52 u8 hovered, 3 reserved
//   374 u8 enabled              1093 u8 focused through
//   375 u8 depth                1094 u8 depth              Label (1088)
//   376 u8 hidden, 1 reserved   1095 u8 hidden               0 char name[32]
//   378 u16 target page + 1     1096 caret                   32 f32 centre[3]
//   380 u8 target layer         1100 u8 hovered, 3 res.      44 f32 width
//   381 u8 hide while open                                   48 f32 height
//   382 u8 closes own page      Button-skin file (1048)      52 u8 clicked
//   383 reserved                  0 char normal[260]         53 u8 style
//   384 skin slot (state 1)     260 char disabled[260]       54 char text[1024]
//   388 skin slot (state 2)     520 char hover[260]        1078 u8 centred, 1 reserved
//   392 u8 check state          780 char pressed[260]      1080 picture
//   393 u8 hovered, 2 reserved 1040 width, 1044 height     1084 u8 depth
//                                                          1085 u8 picture is image slot
//   Text-box skin file (268): char image[260], border, height      1086 u8 hidden
//   Image file (260): char name[260]                               1087 u8 hovered
//
// Reading is strict about what could do harm and lenient about what cannot: counts above
// 100, slots outside their tables, a slot given twice or a file cut short refuse the whole
// file; a record stored shorter than today's is read with its tail zero, a longer one with
// the excess skipped; texts without a terminator are cut to their field.
#include <cstring>

#include "engine/core/ByteStream.h"
#include "engine/core/Console.h"
#include "engine/core/FileSys.h"
#include "engine/core/Log.h"
#include "engine/core/Window.h"
#include "engine/services/gui/GuiSet.h"
#include "platform/MessageBox.h"

namespace GUI {
namespace {

constexpr uint32_t kButtonSize = 396, kTextBoxSize = 1104, kImageSize = 56, kLabelSize = 1088;
constexpr uint32_t kButtonSkinSize = 1048, kTextBoxSkinSize = 268, kImageFileSize = 260;
constexpr uint32_t kSlideChunkSize = 16;

void Vec(Core::ByteWriter& out, const Math::Vector3& v) {
  out.f32(v.x);
  out.f32(v.y);
  out.f32(v.z);
}

Math::Vector3 Vec(Core::ByteReader& in) {
  const float x = in.f32(), y = in.f32(), z = in.f32();
  return Math::Vector3(x, y, z);
}

void WriteButton(Core::ByteWriter& out, const PageButton& b) {
  out.text(b.name, 32);
  out.text(b.tooltip, 256);
  out.u32(b.skin);
  out.u8(b.style);
  out.zeros(3);
  Vec(out, b.position);
  out.u8(b.captionStyle);
  out.text(b.caption, 64);
  out.u8(b.clicked);
  out.u8(b.enabled);
  out.u8(b.depth);
  out.u8(b.hidden);
  out.zeros(1);
  out.u16(b.targetPage);
  out.u8(b.targetLayer);
  out.u8(b.hideWhileOpen);
  out.u8(b.closesOwnPage);
  out.zeros(1);
  out.u32(b.skin1);
  out.u32(b.skin2);
  out.u8(b.checkState);
  out.u8(b.hovered);
  out.zeros(2);
}

void ReadButton(Core::ByteReader& in, PageButton* b) {
  in.text(32, b->name, sizeof b->name);
  in.text(256, b->tooltip, sizeof b->tooltip);
  b->skin = in.u32();
  b->style = in.u8();
  in.skip(3);
  b->position = Vec(in);
  b->captionStyle = in.u8();
  in.text(64, b->caption, sizeof b->caption);
  b->clicked = in.u8();
  b->enabled = in.u8();
  b->depth = in.u8();
  b->hidden = in.u8();
  in.skip(1);
  b->targetPage = in.u16();
  b->targetLayer = in.u8();
  b->hideWhileOpen = in.u8();
  b->closesOwnPage = in.u8();
  in.skip(1);
  b->skin1 = in.u32();
  b->skin2 = in.u32();
  b->checkState = in.u8();
  b->hovered = in.u8();
  in.skip(2);
}

void WriteTextBox(Core::ByteWriter& out, const PageTextBox& t) {
  out.text(t.name, 32);
  out.text(t.text, 1024);
  out.u32(t.maxLength);
  out.u8(t.password);
  out.zeros(3);
  out.u32(t.skin);
  Vec(out, t.corner);
  Vec(out, t.opposite);
  out.u8(t.focused);
  out.u8(t.focusedThroughFrame);
  out.u8(t.depth);
  out.u8(t.hidden);
  out.u32(t.caret);
  out.u8(t.hovered);
  out.zeros(3);
}

void ReadTextBox(Core::ByteReader& in, PageTextBox* t) {
  in.text(32, t->name, sizeof t->name);
  in.text(1024, t->text, sizeof t->text);
  t->maxLength = in.u32();
  t->password = in.u8();
  in.skip(3);
  t->skin = in.u32();
  t->corner = Vec(in);
  t->opposite = Vec(in);
  t->focused = in.u8();
  t->focusedThroughFrame = in.u8();
  t->depth = in.u8();
  t->hidden = in.u8();
  t->caret = in.u32();
  t->hovered = in.u8();
  in.skip(3);
}

void WriteImage(Core::ByteWriter& out, const PageImage& i) {
  out.text(i.name, 32);
  Vec(out, i.position);
  out.u32(i.image);
  out.u8(i.style);
  out.u8(i.clicked);
  out.u8(i.depth);
  out.u8(i.hidden);
  out.u8(i.hovered);
  out.zeros(3);
}

void ReadImage(Core::ByteReader& in, PageImage* i) {
  in.text(32, i->name, sizeof i->name);
  i->position = Vec(in);
  i->image = in.u32();
  i->style = in.u8();
  i->clicked = in.u8();
  i->depth = in.u8();
  i->hidden = in.u8();
  i->hovered = in.u8();
  in.skip(3);
}

void WriteLabel(Core::ByteWriter& out, const PageLabel& l) {
  out.text(l.name, 32);
  Vec(out, l.centre);
  out.f32(l.width);
  out.f32(l.height);
  out.u8(l.clicked);
  out.u8(l.style);
  out.text(l.text, 1024);
  out.u8(l.centred);
  out.zeros(1);
  out.u32(l.picture);
  out.u8(l.depth);
  out.u8(l.pictureIsImage);
  out.u8(l.hidden);
  out.u8(l.hovered);
}

void ReadLabel(Core::ByteReader& in, PageLabel* l) {
  in.text(32, l->name, sizeof l->name);
  l->centre = Vec(in);
  l->width = in.f32();
  l->height = in.f32();
  l->clicked = in.u8();
  l->style = in.u8();
  in.text(1024, l->text, sizeof l->text);
  l->centred = in.u8();
  in.skip(1);
  l->picture = in.u32();
  l->depth = in.u8();
  l->pictureIsImage = in.u8();
  l->hidden = in.u8();
  l->hovered = in.u8();
}

void WriteButtonSkinFile(Core::ByteWriter& out, const ButtonSkinFile& f) {
  out.text(f.normal, 260);
  out.text(f.disabled, 260);
  out.text(f.hover, 260);
  out.text(f.pressed, 260);
  out.u32(f.width);
  out.u32(f.height);
}

void ReadButtonSkinFile(Core::ByteReader& in, ButtonSkinFile* f) {
  in.text(260, f->normal, sizeof f->normal);
  in.text(260, f->disabled, sizeof f->disabled);
  in.text(260, f->hover, sizeof f->hover);
  in.text(260, f->pressed, sizeof f->pressed);
  f->width = in.u32();
  f->height = in.u32();
}

void WriteTextBoxSkinFile(Core::ByteWriter& out, const TextBoxSkinFile& f) {
  out.text(f.image, 260);
  out.u32(f.border);
  out.u32(f.height);
}

void ReadTextBoxSkinFile(Core::ByteReader& in, TextBoxSkinFile* f) {
  in.text(260, f->image, sizeof f->image);
  f->border = in.u32();
  f->height = in.u32();
}

void WriteImageFile(Core::ByteWriter& out, const ImageFile& f) { out.text(f.name, 260); }
void ReadImageFile(Core::ByteReader& in, ImageFile* f) { in.text(260, f->name, sizeof f->name); }

// Writes one record into a buffer of its size, so a reader over exactly those bytes can
// never run past it.
template <typename T, typename WriteFn>
std::vector<uint8_t> Bytes(const T& record, uint32_t size, WriteFn write) {
  std::vector<uint8_t> bytes;
  Core::ByteWriter out(bytes);
  write(out, record);
  bytes.resize(size);
  return bytes;
}

// Reads a record stored with `stored` bytes: the bytes the record has room for, zeros for
// what the file lacks, the excess skipped.
template <typename T, typename ReadFn>
bool ReadStored(Core::ByteReader& in, uint32_t stored, uint32_t size, T* record, ReadFn read) {
  std::vector<uint8_t> bytes(size, 0);
  const uint32_t kept = stored < size ? stored : size;
  if (!in.bytes(bytes.data(), kept) || !in.skip(stored - kept)) return false;
  Core::ByteReader fields(bytes);
  read(fields, record);
  return true;
}

class Refusal {
 public:
  bool Fail(std::string* error, const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  }
};

template <typename T, typename ReadFn>
bool ReadPool(Core::ByteReader& in, Pool<T>* pool, uint32_t size, ReadFn read, uint32_t* storedSize,
              std::string* error, const char* what) {
  const uint32_t count = in.u32();
  *storedSize = in.u32();
  if (!in.ok()) return Refusal().Fail(error, std::string("cut short in the ") + what);
  if (count > uint32_t(Pool<T>::kCapacity)) {
    return Refusal().Fail(error, std::string("more than 100 ") + what + " on a page");
  }
  if (count > 0 && uint64_t(count) * *storedSize > in.remaining()) {
    return Refusal().Fail(error, std::string("cut short in the ") + what);
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (!ReadStored(in, *storedSize, size, &pool->records[i], read)) {
      return Refusal().Fail(error, std::string("cut short in the ") + what);
    }
  }
  pool->count = int32_t(count);
  return true;
}

template <typename T, typename ReadFn>
bool ReadResources(Core::ByteReader& in, std::unique_ptr<T> (&table)[GuiSet::kMaxResources], uint32_t size,
                   ReadFn read, std::string* error, const char* what) {
  const uint32_t count = in.u32();
  const uint32_t stored = in.u32();
  if (!in.ok()) return Refusal().Fail(error, std::string("cut short before the ") + what);
  if (count > uint32_t(GuiSet::kMaxResources)) return Refusal().Fail(error, std::string("more than 100 ") + what);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t slot = in.u32();
    if (!in.ok()) return Refusal().Fail(error, std::string("cut short in the ") + what);
    if (slot >= uint32_t(GuiSet::kMaxResources)) return Refusal().Fail(error, std::string("a slot outside the ") + what);
    if (table[slot] != nullptr) return Refusal().Fail(error, std::string("a slot given twice in the ") + what);
    auto record = std::make_unique<T>();
    if (!ReadStored(in, stored, size, record.get(), read)) {
      return Refusal().Fail(error, std::string("cut short in the ") + what);
    }
    table[slot] = std::move(record);
  }
  return true;
}

}  // namespace

std::vector<uint8_t> GuiSet::Serialize() const {
  std::vector<uint8_t> bytes;
  Core::ByteWriter out(bytes);
  uint32_t pageCount = 0;
  for (const auto& page : pages) pageCount += page != nullptr ? 1 : 0;
  out.u32(pageCount);
  for (int32_t slot = 0; slot < kMaxPages; ++slot) {
    const Page* page = pages[slot].get();
    if (page == nullptr) continue;
    out.u32(uint32_t(slot));
    out.text(page->name, 32);
    auto pool = [&out](const auto& p, uint32_t size, auto write) {
      out.u32(uint32_t(p.count));
      out.u32(size);
      for (int32_t i = 0; i < p.count; ++i) out.bytes(Bytes(p.records[i], size, write).data(), size);
    };
    pool(page->buttons, kButtonSize, WriteButton);
    pool(page->textBoxes, kTextBoxSize, WriteTextBox);
    pool(page->images, kImageSize, WriteImage);
    pool(page->labels, kLabelSize, WriteLabel);
    out.u32(1);
    out.u32(kSlideChunkSize);
    out.f32(page->slideTime);
    Vec(out, page->slideOffset);
    out.u32(0);
    out.u32(0);
  }
  auto resources = [&out](const auto& table, uint32_t size, auto write) {
    uint32_t count = 0;
    for (const auto& r : table) count += r != nullptr ? 1 : 0;
    out.u32(count);
    out.u32(size);
    for (int32_t slot = 0; slot < kMaxResources; ++slot) {
      if (table[slot] == nullptr) continue;
      out.u32(uint32_t(slot));
      out.bytes(Bytes(*table[slot], size, write).data(), size);
    }
  };
  resources(buttonSkinFiles, kButtonSkinSize, WriteButtonSkinFile);
  resources(textBoxSkinFiles, kTextBoxSkinSize, WriteTextBoxSkinFile);
  resources(imageFiles, kImageFileSize, WriteImageFile);
  return bytes;
}

bool GuiSet::Parse(const uint8_t* data, size_t size, std::string* error) {
  // Everything is read into a new set first; the current one changes only on success.
  auto loaded = std::make_unique<GuiSet>();
  Core::ByteReader in(data, size);
  Refusal refuse;
  const uint32_t pageCount = in.u32();
  if (!in.ok()) return refuse.Fail(error, "no page count");
  if (pageCount > uint32_t(kMaxPages)) return refuse.Fail(error, "more than 1000 pages");
  for (uint32_t p = 0; p < pageCount; ++p) {
    const uint32_t slot = in.u32();
    if (!in.ok()) return refuse.Fail(error, "cut short before a page");
    if (slot >= uint32_t(kMaxPages)) return refuse.Fail(error, "a page slot outside the page table");
    if (loaded->pages[slot] != nullptr) return refuse.Fail(error, "a page slot given twice");
    auto page = std::make_unique<Page>();
    in.text(32, page->name, sizeof page->name);
    uint32_t stored = 0;
    if (!ReadPool(in, &page->buttons, kButtonSize, ReadButton, &stored, error, "buttons") ||
        !ReadPool(in, &page->textBoxes, kTextBoxSize, ReadTextBox, &stored, error, "text boxes") ||
        !ReadPool(in, &page->images, kImageSize, ReadImage, &stored, error, "images") ||
        !ReadPool(in, &page->labels, kLabelSize, ReadLabel, &stored, error, "labels")) {
      return false;
    }
    for (int32_t i = 0; i < page->textBoxes.count; ++i) {
      PageTextBox& t = page->textBoxes.records[i];
      if (t.maxLength > sizeof t.text) t.maxLength = sizeof t.text;
    }
    if (stored != 0) {
      // Chunks: the first carries the slide; the rest are skipped until the end chunk.
      for (bool first = true;; first = false) {
        const uint32_t count = in.u32(), chunkSize = in.u32();
        if (!in.ok()) return refuse.Fail(error, "cut short in the chunks of a page");
        if (count == 0 || (first && chunkSize == 0)) break;
        const uint64_t bytes = uint64_t(count) * chunkSize;
        if (bytes > in.remaining()) return refuse.Fail(error, "a chunk runs past the end of the file");
        if (first && bytes >= kSlideChunkSize) {
          page->slideTime = in.f32();
          page->slideOffset = Vec(in);
          in.skip(size_t(bytes - kSlideChunkSize));
        } else {
          in.skip(size_t(bytes));
        }
      }
    }
    loaded->pages[slot] = std::move(page);
  }
  if (!ReadResources(in, loaded->buttonSkinFiles, kButtonSkinSize, ReadButtonSkinFile, error, "button skins") ||
      !ReadResources(in, loaded->textBoxSkinFiles, kTextBoxSkinSize, ReadTextBoxSkinFile, error, "text-box skins") ||
      !ReadResources(in, loaded->imageFiles, kImageFileSize, ReadImageFile, error, "images")) {
    return false;
  }
  TakeFrom(*loaded);
  return true;
}

bool GuiSet::Save(const char* fileName) const {
  FileSys::File file;
  if (fileName != nullptr && file.Open(fileName, FileSys::File::kWrite, false)) {
    const std::vector<uint8_t> bytes = Serialize();
    file.Write(bytes.data(), uint32_t(bytes.size()));
    if (file.Close()) return true;
  }
  // The old file stays as it was. The box says no more than it ever did; why is on the
  // console and standard error (where a tool that saves the set is watched).
  if (file.HadError()) Core::Log("GUI file %s not saved: %s\n", fileName, file.ErrorText().c_str());
  Platform::MessageBox("Error", "Unable to save", Platform::kMessageBoxOk);
  return false;
}

bool GuiSet::Load(const char* fileName) {
  FileSys::File file;
  if (fileName == nullptr || !file.Open(fileName, FileSys::File::kRead, false)) {
    Platform::MessageBox("Error", "Unable to load", Platform::kMessageBoxOk);
    return false;
  }
  std::vector<uint8_t> bytes(file.GetSize());
  const uint32_t got = bytes.empty() ? 0 : file.ReadAll(bytes.data());
  file.Close();
  std::string error;
  if (got != bytes.size()) error = "the file could not be read whole";
  if (error.empty() && Parse(bytes.data(), bytes.size(), &error)) return true;
  Console::Printf("GUI file %s refused: %s\n", fileName, error.c_str());
  // The player would otherwise see an empty screen and no reason.
  const std::string text = std::string("Unable to load ") + fileName + ": " + error;
  Window::ShowMessageBox("Error", text.c_str(), Platform::kMessageBoxOk | Platform::kMessageBoxIconError);
  return false;
}

}  // namespace GUI
