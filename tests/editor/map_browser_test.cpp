/*
 * Exercises the editor's map browser at three levels. The first test runs the whole editor in a
 * folder of missions while the BrowserUser thread feeds it mouse events pass by pass and notes
 * what the editor's state shows; the test compares those notes once the run has ended. The second
 * wakes an opener directly to look at the file list alone, and the third calls DrawPreview and
 * reads pixels back. Numbered gives each mission a position and game type derived from its number,
 * so the loaded map tells which file was opened.
 */
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "EditorRun.h"
#include "editor/MissionIo.h"
#include "editor/Modules.h"
#include "engine/core/Kernel.h"
#include "game/world/MissionFile.h"

namespace {

// A failed write is recorded with EXPECT because ASSERT needs a function returning void; the
// caller still gets whatever bytes there are.
std::vector<uint8_t> MissionBytes(const MissionFile::Mission& m) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(MissionFile::Write(m, bytes, &error)) << error;
  return bytes;
}

// Mission k holds one squad at x = k and has game type k % 3.
MissionFile::Mission Numbered(int k) {
  MissionFile::Mission m;
  m.gameType = k % 3;
  // The pod values are filled in for each k, but only game types 1 and 2 store a pod block; type 0
  // has none.
  m.pods.baseCount = 2;
  m.pods.spawnsPerBase = 1;
  MissionFile::SquadRecord s;
  s.position = Math::Vector3(float(k), 0.0f, 0.0f);
  s.facing = Math::Vector3(0.0f, -1.0f, 0.0f);
  s.shipCount = 1;
  s.link = -1;
  m.squads.push_back(s);
  return m;
}

// Padding to two digits makes text order equal number order up to 99, so m02 comes before m10 and
// a place in the list equals the mission's number.
std::string Name(int k) {
  char name[16];
  std::snprintf(name, sizeof name, "m%02d.mis", k);
  return name;
}

// Opens the browser, pages on, picks the third cell of the last page and opens it; then opens
// the browser again and leaves it with "Default".
class BrowserUser : public Kernel::Thread {
 public:
  BrowserUser() : Kernel::Thread("BrowserUser", -1, false) {}
  void Run() override {
    const int p = ++pass;
    if (p == 1) Platform::WarpMouse(4000, 4000);
    Click(0, p, 3, 150, 584);  // "Open"
    // Read before the loop below pushes the first "Next Set" click in this same pass, so it is the
    // page the browser opened with.
    if (p == 6) listed = Editor::mapList.count, firstAtStart = Editor::mapList.firstShown;
    for (int k = 0; k < 3; ++k) Click(0, p, 6 + 2 * k, 150, 568);  // "Next Set"
    if (p == 13) firstAfterNext = Editor::mapList.firstShown;
    if (p == 13) Platform::PushMouseButton(0, true, 650, 150);  // cell 2: file 10
    if (p == 14) {
      // Noted before the release is pushed, which shows that the press alone makes the choice.
      chosenAtPress = Editor::mapList.chosen;
      Platform::PushMouseButton(0, false, 650, 150);
    }
    Click(0, p, 16, 400, 575);  // "Open"
    if (p == 20) {
      typeAfterOpen = Editor::gameType;
      // Anything but exactly one squad gives -1, which no numbered mission holds, and records[0]
      // is not read from an empty map.
      squadX = Editor::SquadModule::instance->count == 1 ? Editor::SquadModule::instance->records[0].position.x : -1;
      editorAwake = !Editor::editorThread->IsSleeping();
    }
    Click(0, p, 20, 150, 584);  // "Open" again
    if (p == 23) firstOnReopen = Editor::mapList.firstShown, chosenOnReopen = Editor::mapList.chosen;
    Click(0, p, 23, 520, 575);  // "Default"
    if (p == 27) {
      chosenAfterDefault = Editor::mapList.chosen;
      squadXAfterDefault = Editor::SquadModule::instance->records[0].position.x;
      // Ends the editor's run, so that RunEditorIn returns and the test can look at the notes.
      Window::QuitCommand();
    }
  }
  // The notes are static because the test keeps no pointer to the thread. pass is not set back, so
  // a second BrowserUser in the same process would start past its script. The choices start at -2
  // because -1 is the real value for nothing chosen.
  static inline int pass = 0, listed = 0, firstAtStart = -1, firstAfterNext = -1, chosenAtPress = -2;
  static inline int typeAfterOpen = -1, firstOnReopen = -1, chosenOnReopen = -2, chosenAfterDefault = -2;
  static inline float squadX = -2, squadXAfterDefault = -2;
  static inline bool editorAwake = false;
};

TEST(MapBrowser, PagesSixAtATimeAndOpensTheChosenFile) {
  TempDir dir;
  for (int k = 0; k < 13; ++k) ASSERT_TRUE(dir.Write(Name(k), MissionBytes(Numbered(k))));
  std::vector<uint8_t> damaged = MissionBytes(Numbered(13));
  // The file ends with the four bytes of the trigger count, so losing three cuts inside that
  // count. The file is still listed, as number 13, and appears on the last page.
  damaged.resize(damaged.size() - 3);
  ASSERT_TRUE(dir.Write(Name(13), damaged));
  new BrowserUser();
  RunEditorIn(dir);

  EXPECT_EQ(BrowserUser::listed, 14);
  EXPECT_EQ(BrowserUser::firstAtStart, 0);
  // Three steps of six would reach 18, but with 14 files the last full page starts at 14 - 6 = 8.
  // Its third cell is therefore file 10, whose game type is 10 % 3 = 1.
  EXPECT_EQ(BrowserUser::firstAfterNext, 8) << "three pages on, held at the last six";
  EXPECT_EQ(BrowserUser::chosenAtPress, 10) << "chosen as the button goes down";
  EXPECT_EQ(BrowserUser::typeAfterOpen, 1);
  EXPECT_EQ(BrowserUser::squadX, 10.0f);
  EXPECT_TRUE(BrowserUser::editorAwake);
  EXPECT_EQ(BrowserUser::firstOnReopen, 8) << "the page and the choice outlast the browser";
  EXPECT_EQ(BrowserUser::chosenOnReopen, 10);
  EXPECT_EQ(BrowserUser::chosenAfterDefault, -1);
  EXPECT_EQ(BrowserUser::squadXAfterDefault, 10.0f) << "\"Default\" leaves the map";
}

// A stand-in opener that remembers what it was given.
class Recorder : public Editor::MissionOpenThread {
 public:
  void Open(const char* name) override { opened = name != nullptr ? name : "(none)"; }
  std::string opened;
};

TEST(MapBrowser, ListsAHundredFilesAndKeepsLongNamesWhole) {
  TempDir dir(TempDir::kEnter);
  const std::string longName = std::string(140, 'a') + ".mis";
  ASSERT_TRUE(dir.Write(longName, MissionBytes(Numbered(7))));
  for (int k = 0; k < 105; ++k) ASSERT_TRUE(dir.Write(Name(k), MissionBytes(Numbered(k))));
  Recorder r;
  r.OnWake();
  ASSERT_EQ(Editor::mapList.count, Editor::MapList::kCapacity) << "the rest are left out";
  // The long name starts with "a" and the others with "m", so it sorts first and cannot be among
  // those left out.
  EXPECT_EQ(Editor::mapList.names[0], longName);
  EXPECT_TRUE(Editor::mapList.read[0]);
  EXPECT_EQ(Editor::mapList.contents[0], MissionBytes(Numbered(7)));
  std::vector<uint8_t> bytes;
  EXPECT_FALSE(Editor::MissionOpenThread::LoadPreviewFile("none.mis", bytes));
  EXPECT_TRUE(bytes.empty());
}

// Every prefix of a full mission, and counts far past the bytes, draw inside their cell
// without reading past the buffer; a sound file draws its features, clipped to the cell.
TEST(MapBrowser, PreviewsStayInsideTheirBufferAndTheirCell) {
  Drawing d;
  ASSERT_TRUE(d.ok());
  MissionFile::Mission m = Numbered(1);
  m.gameType = 1;
  // Eight is the most bases a mission may have. The block takes 2 + 8 * (1 + 4 + 4) * 12 = 866
  // bytes, so many of the prefixes below end inside it.
  m.pods.baseCount = 8;
  m.pods.spawnsPerBase = 4;
  MissionFile::AsteroidFieldRecord field;
  field.centre = Math::Vector3(900.0f, 900.0f, 0.0f);
  field.radius = 400.0f;  // reaches past the map's corner
  m.asteroidFields.push_back(field);
  MissionFile::WormholeRecord hole;
  hole.group = 3;
  m.wormholes.push_back(hole);
  MissionFile::BarrierRecord wall;
  wall.from = Math::Vector3(-1000.0f, 0.0f, 0.0f);
  wall.to = Math::Vector3(1000.0f, 0.0f, 0.0f);
  wall.team = 2;
  m.barriers.push_back(wall);
  const std::vector<uint8_t> full = MissionBytes(m);
  // Goes byte by byte through the first 64 lengths, where the type, the squad count and the start
  // of the squad lie, then in steps of 37.
  for (size_t n = 0; n <= full.size(); n += (n < 64 ? 1 : 37)) {
    d.Begin();
    Editor::MissionOpenThread::DrawPreview(Math::Vector3(50, 50, 0), Math::Vector3(250, 250, 0),
                                           std::vector<uint8_t>(full.begin(), full.begin() + long(n)));
    d.End();
  }
  std::vector<uint8_t> huge = full;
  // The count's lowest byte comes first and its highest, huge[7], stays 0, so the count reads as
  // 0x00ffffff: 16777215 squads, large but not negative.
  huge[4] = huge[5] = huge[6] = 0xff;  // a squad count past everything
  d.Begin();
  glClear(GL_STENCIL_BUFFER_BIT);
  Editor::MissionOpenThread::DrawPreview(Math::Vector3(50, 50, 0), Math::Vector3(250, 250, 0), huge);
  Editor::MissionOpenThread::DrawPreview(Math::Vector3(300, 50, 0), Math::Vector3(500, 250, 0), full);
  // This is the middle of the damaged file's cell, where the wall would cross if its features were
  // drawn.
  EXPECT_FALSE(Drawing::Lit(150, 150)) << "a damaged file shows its frame only";
  EXPECT_TRUE(Drawing::Lit(340, 150)) << "the wall across the middle";
  // The field is a dim brown: its red channel tells it from the black around it.
  auto red = [](int x, int y) { return int(GlContext::PixelAt(x, y)[0]); };
  EXPECT_GT(red(490, 240), 40) << "the field in the corner";
  // The map's 2000 units span 200 pixels, so the field is centred at (490, 240) with a radius of
  // 40. This point is about 21 pixels from the centre, inside the circle, and only the cell's edge
  // at (500, 250) keeps it black.
  EXPECT_EQ(red(505, 255), 0) << "clipped at the cell's corner";
  d.End();
}

}  // namespace
