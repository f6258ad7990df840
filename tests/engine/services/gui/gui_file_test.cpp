/*
 * Checks how a GUI set is turned into bytes and read back: the round trip, the exact place of
 * fields, records of other sizes, and the refusal of damaged input. Most tests start from the set
 * that Fill builds, serialize it, and then compare, index into or corrupt the bytes. The layout is
 * a page count, the pages with their record pools, then the resource tables, with each pool or
 * table led by a count and a record size. Offsets written out in the tests follow from that
 * layout, so a change to a record's size moves those behind it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/ByteStream.h"
#include "engine/core/FileSys.h"
#include "engine/core/Window.h"
#include "engine/services/gui/GuiSet.h"
#include "platform/MessageBox.h"

namespace {

// Files only: no images are loaded, so no display is needed.
class GuiFile : public ::testing::Test {
 protected:
  // The switch is static and shared by all sets in the process, which is why TearDown turns it on
  // again.
  void SetUp() override { GUI::GuiSet::SetTexturesEnabled(false); }
  void TearDown() override { GUI::GuiSet::SetTexturesEnabled(true); }

  // A set with every kind of record, pages in low, middle and last slots, resources in slots
  // above empty ones, and every field set to something other than its default.
  static void Fill(GUI::GuiSet& set) {
    set.AddPage("first");
    set.AddPage("second");
    // Moving the pointer leaves slot 1 empty, so the file has to record slot numbers and cannot
    // rely on the order of pages.
    set.pages[5] = std::move(set.pages[1]);
    set.pages[999] = std::make_unique<GUI::Page>();
    std::strcpy(set.pages[999]->name, "last");
    GUI::Page& p = *set.pages[5];
    p.slideTime = 0.25f;
    p.slideOffset = Math::Vector3(0, -600, 1.5f);
    const int32_t b = p.AddButton(10, 20, 0.5f, 3);
    GUI::PageButton& button = p.buttons.records[b];
    std::strcpy(button.name, "OK");
    std::strcpy(button.tooltip, "tip\nsecond line");
    std::strcpy(button.caption, "Caption");
    button.style = 2;
    button.captionStyle = 3;
    button.enabled = 0;
    button.depth = 200;
    button.hidden = 1;
    // Too big for one byte, so a field stored or read at the wrong width shows up.
    button.targetPage = 1000;
    button.targetLayer = 2;
    button.hideWhileOpen = 1;
    button.closesOwnPage = 1;
    button.skin1 = 4;
    button.skin2 = 5;
    button.checkState = 2;
    // Seven different arguments, so that two swapped coordinates would change the bytes.
    const int32_t t = p.AddTextBox(1, 2, 3, 4, 5, 6, 7);
    GUI::PageTextBox& box = p.textBoxes.records[t];
    std::strcpy(box.name, "BOX");
    std::strcpy(box.text, "typed");
    box.maxLength = 20;
    box.password = 1;
    box.caret = 3;
    const int32_t i = p.AddImage(100, 200, 0, 99);
    std::strcpy(p.images.records[i].name, "PIC");
    p.images.records[i].style = 9;
    const int32_t l = p.AddLabel(10, 10, 0, 30, 20, 0);
    GUI::PageLabel& label = p.labels.records[l];
    std::strcpy(label.name, "LABEL");
    std::strcpy(label.text, "Hello");
    label.centred = 1;
    label.picture = 7;
    label.pictureIsImage = 1;
    // Slot 3 with nothing below it: a loader that packed resources from slot 0 up would break the
    // skin numbers that records refer to.
    set.buttonSkinFiles[3] = std::make_unique<GUI::ButtonSkinFile>();
    std::strcpy(set.buttonSkinFiles[3]->normal, "Buttons\\A.bmp");
    std::strcpy(set.buttonSkinFiles[3]->pressed, "Buttons\\B.bmp");
    set.buttonSkinFiles[3]->width = 100;
    set.buttonSkinFiles[3]->height = 32;
    set.textBoxSkinFiles[99] = std::make_unique<GUI::TextBoxSkinFile>();
    std::strcpy(set.textBoxSkinFiles[99]->image, "TextBoxes\\T.bmp");
    set.textBoxSkinFiles[99]->border = 8;
    set.textBoxSkinFiles[99]->height = 20;
    set.imageFiles[42] = std::make_unique<GUI::ImageFile>();
    std::strcpy(set.imageFiles[42]->name, "Misc\\Logo.bmp");
  }

  // Least significant byte first: E8 03 00 00 gives 232 + 3 * 256 = 1000. Each byte is widened
  // before its shift, as a high byte moved by 24 could overflow an int. The caller must leave four
  // bytes from at onwards.
  static uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
  }
  // Copies the bits instead of casting the pointer, which keeps clear of alignment and aliasing
  // trouble.
  static float F32(const std::vector<uint8_t>& b, size_t at) {
    const uint32_t bits = U32(b, at);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
};

TEST_F(GuiFile, SaveLoadSaveGivesTheSameBytes) {
  GUI::GuiSet set;
  Fill(set);
  const std::vector<uint8_t> bytes = set.Serialize();
  GUI::GuiSet again;
  std::string error;
  ASSERT_TRUE(again.Parse(bytes.data(), bytes.size(), &error)) << error;
  EXPECT_EQ(again.Serialize(), bytes);
  // Equal bytes alone would not reveal a field that is never written, as both outputs would lack
  // it. The checks from here on look at the loaded values themselves.
  ASSERT_NE(again.GetPage(5), nullptr);
  ASSERT_NE(again.GetPage(999), nullptr);
  EXPECT_EQ(again.GetPage(1), nullptr);
  const GUI::PageButton& b = again.GetPage(5)->buttons.records[0];
  EXPECT_STREQ(b.tooltip, "tip\nsecond line");
  EXPECT_EQ(b.targetPage, 1000);
  EXPECT_EQ(b.skin2, 5u);
  EXPECT_FLOAT_EQ(again.GetPage(5)->slideOffset.y, -600.0f);
  EXPECT_STREQ(again.GetImageFile(42)->name, "Misc\\Logo.bmp");
  EXPECT_EQ(again.GetTextBoxSkinFile(99)->border, 8u);
}

// The records lie at their documented offsets: a page starts after the page count with its
// slot and 32-byte name, then the button pool's count and record size.
TEST_F(GuiFile, RecordsLieAtTheirOffsets) {
  GUI::GuiSet set;
  Fill(set);
  const std::vector<uint8_t> b = set.Serialize();
  EXPECT_EQ(U32(b, 0), 3u);
  size_t at = 4;
  EXPECT_EQ(U32(b, at), 0u);  // slot of "first"
  at += 4 + 32;
  // The first page has no records, yet each of its four pools still writes a count of 0 and its
  // record size, 8 bytes apiece. That takes the offset from 40 to 72.
  for (uint32_t size : {396u, 1104u, 56u, 1088u}) {
    EXPECT_EQ(U32(b, at), 0u);
    EXPECT_EQ(U32(b, at + 4), size);
    at += 8;
  }
  EXPECT_EQ(U32(b, at), 1u);
  EXPECT_EQ(U32(b, at + 4), 16u);
  // Past the count and size just read, the 16-byte chunk and 8 more bytes: 72 + 32 = 104, where
  // the second page begins with its slot.
  at += 8 + 16 + 8;
  EXPECT_EQ(U32(b, at), 5u);
  at += 4 + 32;
  ASSERT_EQ(U32(b, at), 1u);
  // The pool's count is at 140, so its only record starts at 148, after the count and the size.
  const size_t button = at + 8;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[button])), "OK");
  EXPECT_EQ(U32(b, button + 288), 3u);
  EXPECT_EQ(b[button + 292], 2);
  EXPECT_FLOAT_EQ(F32(b, button + 296), 10.0f);
  EXPECT_FLOAT_EQ(F32(b, button + 304), 0.5f);
  EXPECT_EQ(b[button + 308], 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[button + 309])), "Caption");
  EXPECT_EQ(b[button + 374], 0);
  EXPECT_EQ(b[button + 375], 200);
  // A two-byte field, low byte first: 232 | 3 << 8 is 1000.
  EXPECT_EQ(b[button + 378] | b[button + 379] << 8, 1000);
  EXPECT_EQ(b[button + 380], 2);
  EXPECT_EQ(U32(b, button + 388), 5u);
  EXPECT_EQ(b[button + 392], 2);
  // With one button, the text box pool follows a single 396-byte record: 148 + 396 = 544. The
  // records after it are found the same way, each one record and one 8-byte header further on: box
  // 552, image 1664, label 1728.
  const size_t boxPool = button + 396;
  EXPECT_EQ(U32(b, boxPool + 4), 1104u);
  const size_t box = boxPool + 8;
  EXPECT_EQ(U32(b, box + 1056), 20u);
  EXPECT_EQ(b[box + 1060], 1);
  EXPECT_EQ(U32(b, box + 1064), 7u);
  EXPECT_FLOAT_EQ(F32(b, box + 1080), 4.0f);
  EXPECT_EQ(U32(b, box + 1096), 3u);
  const size_t image = box + 1104 + 8;
  EXPECT_EQ(U32(b, image + 44), 99u);
  EXPECT_EQ(b[image + 48], 9);
  EXPECT_EQ(b[image + 50], 128);
  const size_t label = image + 56 + 8;
  EXPECT_FLOAT_EQ(F32(b, label + 32), 20.0f);
  EXPECT_FLOAT_EQ(F32(b, label + 44), 20.0f);
  // The text starts at an odd-looking 54 with no padding before it, and the next field checked is
  // at 1078, 1024 bytes later.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[label + 54])), "Hello");
  EXPECT_EQ(b[label + 1078], 1);
  EXPECT_EQ(U32(b, label + 1080), 7u);
  EXPECT_EQ(b[label + 1085], 1);
}

// An older file with shorter records loads with the missing tails zero; a label pool of
// record size 0 ends the page without chunks; longer records have their excess skipped.
TEST_F(GuiFile, ShorterAndLongerRecordsLoad) {
  Core::ByteWriter out;
  out.u32(1);
  out.u32(7);
  out.text("old", 32);
  out.u32(1);
  out.u32(40);  // buttons: name and 8 bytes of tooltip
  out.text("SHORT", 32);
  // Seven letters and a zero fill the 8 bytes exactly, so the shortened tooltip still ends
  // properly.
  out.text("tooltip", 8);
  out.u32(1);
  out.u32(1200);  // text boxes: 96 bytes more than today
  std::vector<uint8_t> box(1200, 0);
  std::memcpy(box.data(), "LONG", 4);
  // The low byte of maxLength, at the same offset as in a record of today's size; only the tail is
  // longer.
  box[1056] = 10;
  out.bytes(box.data(), box.size());
  out.u32(0);
  out.u32(56);
  out.u32(0);
  out.u32(0);  // labels of size 0: no chunks follow
  // The three resource tables, button skins, text box skins and images, each empty: a count and a
  // record size of 0.
  for (int i = 0; i < 3; ++i) {
    out.u32(0);
    out.u32(0);
  }
  const std::vector<uint8_t> bytes = out.take();
  GUI::GuiSet set;
  std::string error;
  ASSERT_TRUE(set.Parse(bytes.data(), bytes.size(), &error)) << error;
  const GUI::Page* page = set.GetPage(7);
  ASSERT_NE(page, nullptr);
  EXPECT_STREQ(page->buttons.records[0].name, "SHORT");
  EXPECT_STREQ(page->buttons.records[0].tooltip, "tooltip");
  // A new button is enabled, so a 0 here shows that loading cleared the field and did not leave
  // its default in place.
  EXPECT_EQ(page->buttons.records[0].enabled, 0) << "the missing tail is zero";
  EXPECT_STREQ(page->textBoxes.records[0].name, "LONG");
  EXPECT_EQ(page->textBoxes.records[0].maxLength, 10u);
  EXPECT_EQ(page->slideTime, 0.0f);
}

// Damaged files are refused whole, with a reason, and the set keeps what it had.
TEST_F(GuiFile, DamagedFilesAreRefusedAndLeaveTheSetUnchanged) {
  GUI::GuiSet source;
  Fill(source);
  const std::vector<uint8_t> good = source.Serialize();
  GUI::GuiSet current;
  current.AddPage("kept");
  const std::vector<uint8_t> before = current.Serialize();
  struct Case {
    const char* what;
    std::function<std::vector<uint8_t>()> make;
  };
  // Overwrites four bytes of a copy, low byte first, so good stays intact for the other cases.
  auto patched = [&good](size_t at, uint32_t value) {
    std::vector<uint8_t> b = good;
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(value >> (8 * i));
    return b;
  };
  // Offsets in the good file: the first page's slot at 4, its button count at 40.
  std::vector<Case> cases = {
      {"1001 pages", [&] { return patched(0, 1001); }},
      {"a page slot of 1000", [&] { return patched(4, 1000); }},
      {"101 buttons", [&] { return patched(40, 101); }},
      {"a record size past the end", [&] {
         // The count goes up to 1 first, since the first page has no buttons and the huge size
         // needs a record to apply to.
         std::vector<uint8_t> b = patched(40, 1);
         for (int i = 0; i < 4; ++i) b[44 + size_t(i)] = uint8_t(0x7FFFFFFFu >> (8 * i));
         return b;
       }},
      {"two pages in one slot", [&] {
         GUI::GuiSet s;
         s.AddPage("a");
         s.AddPage("b");
         std::vector<uint8_t> b = s.Serialize();
         // The second page's slot, at 104 as in the offset test: page count, slot, name, four pool
         // headers, then 8 + 16 + 8. Writing 0 there repeats the slot of the first page.
         const size_t second = 4 + 4 + 32 + 4 * 8 + 8 + 16 + 8;
         for (int i = 0; i < 4; ++i) b[second + size_t(i)] = 0;
         return b;
       }},
      {"an image slot of 100", [&] {
         std::vector<uint8_t> b = good;
         // The file ends with the only image, a 4-byte slot and a 260-byte record. A fault this
         // late is found after the pages have been read, so it also shows that nothing is kept
         // from a partly read file.
         const size_t imageSlot = b.size() - 260 - 4;
         for (int i = 0; i < 4; ++i) b[imageSlot + size_t(i)] = uint8_t(100 >> (8 * i));
         return b;
       }},
      {"101 images", [&] {
         std::vector<uint8_t> b = good;
         const size_t count = b.size() - 260 - 4 - 8;
         // The count is 1, with its upper three bytes zero, so changing the low byte is enough to
         // make it 101.
         b[count] = 101;
         return b;
       }},
  };
  // The cuts fall in different places: an empty file, inside the page count, inside the first
  // page's name (8 to 39), inside its button pool header (40 to 47), inside the button record at
  // 148, halfway, and one byte short.
  for (size_t cut : {size_t(0), size_t(3), size_t(20), size_t(45), size_t(500), good.size() / 2, good.size() - 1}) {
    // cut is captured by value because the lambda runs in the later loop, when this variable is
    // gone.
    cases.push_back({"cut short", [&good, cut] { return std::vector<uint8_t>(good.begin(), good.begin() + long(cut)); }});
  }
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = c.make();
    std::string error;
    EXPECT_FALSE(current.Parse(bytes.data(), bytes.size(), &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_EQ(current.Serialize(), before) << c.what;
  }
}

// Texts of the boxes raised, kept outside the fixture so that the plain function KeepBox can reach
// them.
std::vector<std::string> boxes;
void KeepBox(const char* line) { boxes.emplace_back(line); }

// A refused file is put before the player in a message box, not only in the log; asked for
// off the main thread, the box waits for the main loop's next pass.
TEST_F(GuiFile, ARefusedFileRaisesAMessageBoxOnTheMainThread) {
  setenv("VQ_MSGBOX", "log", 1);
  Platform::SetMainThread();
  // The sink in use is remembered so that the end of the test can put it back.
  const Platform::LogSink sink = Platform::MessageBoxLog();
  Platform::SetMessageBoxLog(&KeepBox);
  boxes.clear();
  const char* name = "refused_test.gui";
  FileSys::File out;
  ASSERT_TRUE(out.Open(name, FileSys::File::kWrite, false));
  // 0x03E9 is 1001, one page more than a set can hold.
  const uint8_t damaged[] = {0xE9, 0x03, 0, 0};  // 1001 pages
  out.Write(damaged, sizeof damaged);
  out.Close();

  GUI::GuiSet set;
  EXPECT_FALSE(set.Load(name));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("[Error] Unable to load refused_test.gui: "), std::string::npos) << boxes[0];

  boxes.clear();
  // Joining first means the load has finished when boxes is checked, so an empty list shows the
  // box was deferred and not merely late.
  std::thread([&] { EXPECT_FALSE(set.Load(name)); }).join();
  EXPECT_TRUE(boxes.empty());
  Window::quitFlag = 0;
  // Queued behind the waiting box, this ends the loop once the box has been handled; without it
  // MainLoop would have no reason to return. The flag is cleared before, so that the loop runs,
  // and after, so that later tests can use it.
  Window::QueueForMainLoop([] { Window::quitFlag = 1; });
  Window::MainLoop(nullptr);
  Window::quitFlag = 0;
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("Unable to load refused_test.gui: "), std::string::npos) << boxes[0];

  Platform::SetMessageBoxLog(sink);
  FileSys::DeleteFile(name);
}

// A name that fills its whole field has no terminator: it is cut to the field, never read on.
TEST_F(GuiFile, NamesWithoutATerminatorAreCutToTheirField) {
  GUI::GuiSet set;
  set.AddPage("p");
  std::vector<uint8_t> bytes = set.Serialize();
  // The name begins at 8, behind the page count and the slot, and all 32 of its bytes are
  // overwritten, including the terminator.
  std::memset(&bytes[8], 'N', 32);
  GUI::GuiSet loaded;
  std::string error;
  ASSERT_TRUE(loaded.Parse(bytes.data(), bytes.size(), &error)) << error;
  // 31 characters remain, because the last byte of the field is given to the terminator.
  EXPECT_EQ(std::string(loaded.GetPage(0)->name), std::string(31, 'N'));
}

}  // namespace
