#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "editor/Editor.h"
#include "editor/MissionIo.h"
#include "editor/Modules.h"
#include "engine/core/Console.h"
#include "engine/core/FileSys.h"
#include "engine/services/gui/Tree.h"
#include "editor/EditorState.h"
#include "platform/MessageBox.h"
#include "support/Files.h"
#include "support/ChildProcess.h"
#include "support/KilledWriter.h"
#include "support/Drawing.h"
#include "support/TempDir.h"

namespace {

using namespace Editor;
using Bytes = std::vector<uint8_t>;

// Little-endian bytes put down at the layout's offsets, independently of the editor's code.
struct Golden {
  Bytes b;
  void i32(int32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
  }
  void f32(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    i32(int32_t(u));
  }
  void vec(float x, float y) {
    f32(x);
    f32(y);
    f32(0.0f);
  }
  void text(const char* s, size_t width) {
    for (size_t i = 0; i < width; ++i) b.push_back(i < std::strlen(s) ? uint8_t(s[i]) : 0);
  }
  void zeros(size_t n) { b.insert(b.end(), n, 0); }
  void u8(uint8_t v) { b.push_back(v); }
};

// The seven modules without a window, in a fresh working directory.
class EditorModules : public ::testing::Test {
 protected:
  void SetUp() override {
    gameType = 0;
    CreateModules();
  }
  void TearDown() override {
    DeleteModules();
    gameType = 0;
  }
  void SetOneOfEach() {
    MissionFile::SquadRecord squad{};
    squad.position = Math::Vector3(100.0f, -200.0f, 0.0f);
    squad.facing = Math::Vector3(0.0f, -1.0f, 0.0f);
    squad.shipCount = 2;
    for (auto& t : squad.shipTypes) std::strcpy(t.data(), "Random");
    squad.team = 3;
    squad.link = -1;
    squad.arrival = 4;
    squad.offsets[1] = {60.0f, 10.0f};
    squad.unpickable = 1;
    MissionFile::SetId(squad.id, "ALPHA");
    SquadModule::instance->Add(squad);
    AsteroidModule::instance->Add(AsteroidModule::NewRecord(Math::Vector3(-500.0f, 500.0f, 0.0f)));
    MissionFile::WormholeRecord hole = WormholeModule::NewRecord(Math::Vector3(900.0f, -900.0f, 0.0f));
    hole.group = 5;
    MissionFile::SetId(hole.id, "EIGHTCHR");
    WormholeModule::instance->Add(hole);
    BarrierModule::instance->Add(
        BarrierModule::NewRecord(Math::Vector3(-1200.0f, 0.0f, 0.0f), Math::Vector3(0.0f, 300.0f, 0.0f)));
    TriggerModule::instance->Add(TriggerModule::NewRecord(Math::Vector3(10.0f, 20.0f, 0.0f)));
  }
  TempDir dir_;
  InDirectory in_{dir_.path()};
};

Golden EmptyTail() {
  Golden g;
  g.i32(0);  // asteroid fields
  g.i32(0);  // wormholes
  g.i32(0);  // barriers
  g.i32(0);  // scripts
  g.i32(1);  // text length with its zero
  g.u8(0);
  g.i32(0);  // triggers
  return g;
}

TEST_F(EditorModules, AnEmptyMapIsTheGameTypeAndEmptySections) {
  ASSERT_TRUE(WriteMission("empty.mis"));
  Golden g;
  g.i32(0);
  g.i32(0);
  const Golden tail = EmptyTail();
  g.b.insert(g.b.end(), tail.b.begin(), tail.b.end());
  EXPECT_EQ(ReadByteVector(dir_.File("empty.mis")), g.b);

  // Game type 1 adds the pod block with the module's default layout.
  gameType = 1;
  ASSERT_TRUE(WriteMission("pods.mis"));
  Golden p;
  p.i32(1);
  p.i32(0);
  p.u8(2);
  p.u8(2);
  p.vec(-700, 0), p.vec(-700, -100), p.vec(-700, 100), p.vec(0, -1), p.vec(0, 1);
  p.vec(700, 0), p.vec(700, 100), p.vec(700, -100), p.vec(0, 1), p.vec(0, -1);
  p.b.insert(p.b.end(), tail.b.begin(), tail.b.end());
  EXPECT_EQ(ReadByteVector(dir_.File("pods.mis")), p.b);
}

TEST_F(EditorModules, OneRecordOfEachKindLandsAtItsOffsetsAndOpensBack) {
  SetOneOfEach();
  std::FILE* script = std::fopen(dir_.File("a.txt").c_str(), "wb");
  std::fputs("OnStart() {}", script);
  std::fclose(script);
  std::fclose(std::fopen(dir_.File("empty.txt").c_str(), "wb"));
  ASSERT_TRUE(ScriptSaveModule::instance->Attach("a.txt"));
  ASSERT_TRUE(ScriptSaveModule::instance->Attach("empty.txt"));
  gameType = 2;
  CTPModule::instance->SetBaseCount(3);
  CTPModule::instance->SetSpawnCount(1);
  ASSERT_TRUE(WriteMission("one.mis"));

  Golden g;
  g.i32(2);
  g.i32(1);  // squad
  g.vec(100, -200);
  g.vec(0, -1);
  g.i32(2);
  for (int i = 0; i < 5; ++i) g.text("Random", 32);
  g.i32(3);
  g.i32(-1);
  g.zeros(4);
  g.u8(4);
  g.zeros(3);
  for (int i = 0; i < 5; ++i) g.f32(i == 1 ? 60.0f : 0.0f), g.f32(i == 1 ? 10.0f : 0.0f);
  g.u8(1);
  g.text("ALPHA", 8);
  g.zeros(119);
  g.u8(3);  // pods: three bases of one spawn; base 2 was never placed
  g.u8(1);
  g.vec(-700, 0), g.vec(-700, -100), g.vec(0, -1);
  g.vec(700, 0), g.vec(700, 100), g.vec(0, 1);
  g.vec(0, 0), g.vec(0, 0), g.vec(0, -1);
  g.i32(1);  // asteroid field
  g.vec(-500, 500);
  g.f32(100.0f);
  g.f32(float(1.0 / 110000.0));
  g.zeros(8 + 120);
  g.i32(1);  // wormhole
  g.vec(900, -900);
  g.i32(5);
  g.text("EIGHTCHR", 8);
  g.zeros(120);
  g.i32(1);  // barrier, outside the map on one end
  g.vec(-1200, 0);
  g.vec(0, 300);
  g.u8(1), g.u8(1), g.u8(1), g.u8(0xFF);
  g.f32(0), g.f32(0), g.f32(0);
  g.zeros(12);
  g.u8(0);
  g.zeros(8 + 107);
  g.i32(2);  // scripts
  g.text("a.txt", 32);
  g.text("empty.txt", 32);
  const std::string text = std::string("OnStart() {}") + "\r\n" + "\r\n";
  g.i32(int32_t(text.size() + 1));
  g.text(text.c_str(), text.size() + 1);
  g.i32(1);  // trigger
  g.vec(10, 20);
  g.vec(100, 100);
  g.vec(0, 1);
  g.u8(1);
  g.zeros(8 + 128 + 3);
  const Bytes saved = ReadByteVector(dir_.File("one.mis"));
  ASSERT_EQ(saved.size(), g.b.size());
  for (size_t i = 0; i < saved.size(); ++i) ASSERT_EQ(saved[i], g.b[i]) << "offset " << i;

  // Opened back after a reset: the same file comes out again.
  for (Module* m = FirstModule(); m != nullptr; m = m->Next()) m->Reset();
  gameType = 0;
  std::string error;
  ASSERT_TRUE(MissionOpener::Load("one.mis", &error)) << error;
  EXPECT_EQ(gameType, 2);
  EXPECT_EQ(SquadModule::instance->count, 1);
  EXPECT_EQ(ScriptSaveModule::instance->count, 2);
  EXPECT_EQ(BuildMission(), saved);
}

TEST_F(EditorModules, RecordsOutsideTheMapAreDroppedAsEachSectionSays) {
  MissionFile::SquadRecord squad{};
  squad.shipCount = 1;
  squad.link = -1;
  squad.position = Math::Vector3(1000.0f, -1000.0f, 0.0f);  // the edge belongs to the map
  SquadModule::instance->Add(squad);
  squad.position = Math::Vector3(1000.5f, 0.0f, 0.0f);
  SquadModule::instance->Add(squad);
  squad.position = Math::Vector3(0.0f, 0.0f, 0.0f);
  SquadModule::instance->Add(squad);
  ASSERT_TRUE(WriteMission("edge.mis"));
  // The squad dragged out is gone on saving; the last one moved into its slot.
  ASSERT_EQ(SquadModule::instance->count, 2);
  EXPECT_EQ(SquadModule::instance->records[1].position.x, 0.0f);

  // Fields, wormholes and triggers outside are dropped on reading; barriers stay.
  MissionFile::Mission m;
  m.asteroidFields.push_back(AsteroidModule::NewRecord(Math::Vector3(0, -1001.0f, 0)));
  m.asteroidFields.push_back(AsteroidModule::NewRecord(Math::Vector3(5, 5, 0)));
  m.wormholes.push_back(WormholeModule::NewRecord(Math::Vector3(-1001.0f, 0, 0)));
  m.triggers.push_back(TriggerModule::NewRecord(Math::Vector3(0, 1001.0f, 0)));
  m.barriers.push_back(BarrierModule::NewRecord(Math::Vector3(-3000, 0, 0), Math::Vector3(-2000, 0, 0)));
  Bytes bytes;
  std::string error;
  ASSERT_TRUE(MissionFile::Write(m, bytes, &error)) << error;
  ASSERT_TRUE(dir_.Write("out.mis", bytes));
  ASSERT_TRUE(MissionOpener::Load("out.mis", &error)) << error;
  EXPECT_EQ(AsteroidModule::instance->count, 1);
  EXPECT_EQ(AsteroidModule::instance->records[0].centre.x, 5.0f);
  EXPECT_EQ(WormholeModule::instance->count, 0);
  EXPECT_EQ(TriggerModule::instance->count, 0);
  EXPECT_EQ(BarrierModule::instance->count, 1);
}

TEST_F(EditorModules, DamagedFilesAreRefusedAndTheOpenMapStaysAsItWas) {
  SetOneOfEach();
  gameType = 1;
  ASSERT_TRUE(WriteMission("good.mis"));
  const Bytes good = ReadByteVector(dir_.File("good.mis"));
  const Bytes before = BuildMission();

  auto withI32 = [&](size_t at, int32_t v) {
    Bytes b = good;
    for (int i = 0; i < 4; ++i) b.at(at + size_t(i)) = uint8_t(uint32_t(v) >> (8 * i));
    return b;
  };
  auto withByte = [&](size_t at, uint8_t v) {
    Bytes b = good;
    b.at(at) = v;
    return b;
  };
  const size_t squads = 4, pods = squads + 4 + 372;
  const size_t podBytes = 2 + 2 * (3 + 2) * 12;
  const size_t fields = pods + podBytes, holes = fields + 4 + 148;
  struct Case {
    const char* what;
    Bytes bytes;
  };
  const std::vector<Case> cases = {
      {"257 squads", withI32(squads, 257)},
      {"a negative squad count", withI32(squads, -1)},
      {"65 asteroid fields", withI32(fields, 65)},
      {"65 wormholes", withI32(holes, 65)},
      {"a game type of 7", withI32(0, 7)},
      {"a game type without pods", withI32(0, 0)},
      {"cut inside the squad", Bytes(good.begin(), good.begin() + 100)},
      {"cut inside the pods", Bytes(good.begin(), good.begin() + long(pods) + 5)},
      {"a byte too many", [&] { Bytes b = good; b.push_back(0); return b; }()},
      {"nine bases", withByte(pods, 9)},
      {"empty", Bytes()},
  };
  for (const Case& c : cases) {
    {
      std::ofstream bad(dir_.File("bad.mis"), std::ios::binary | std::ios::trunc);
      bad.write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
    }
    std::string error;
    EXPECT_FALSE(MissionOpener::Load("bad.mis", &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_EQ(gameType, 1) << c.what;
    EXPECT_EQ(BuildMission(), before) << c.what;
  }
  std::string error;
  EXPECT_FALSE(MissionOpener::Load("absent.mis", &error));
  EXPECT_EQ(BuildMission(), before);
}

// A mission's script text is never lost to a missing script file: the files are read afresh
// when every one reads, the opened text is kept when one does not, and with no opened text the
// save is refused, naming the file.
TEST_F(EditorModules, AMissionKeepsItsScriptWhenItsFilesCannotBeRead) {
  auto text = [](const std::string& file) {
    MissionFile::Mission m;
    std::string error;
    EXPECT_TRUE(MissionFile::Read(ReadByteVector(file), m, &error)) << error;
    return m.scriptText;
  };
  WriteBytes(dir_.File("a.txt"), "OnStart() {}");
  WriteBytes(dir_.File("b.txt"), "OnTurn() {}");
  ScriptSaveModule& s = *ScriptSaveModule::instance;
  ASSERT_TRUE(s.Attach("a.txt"));
  ASSERT_TRUE(s.Attach("b.txt"));
  ASSERT_TRUE(WriteMission("made.mis"));
  const std::string written = "OnStart() {}\r\nOnTurn() {}\r\n";
  ASSERT_EQ(text("made.mis"), written);

  // Opened where b.txt is not: said at once, and the save keeps the text, saying why.
  std::filesystem::remove(dir_.File("b.txt"));
  std::string error, note;
  Console::CreateConsole();
  ASSERT_TRUE(MissionOpener::Load("made.mis", &error)) << error;
  EXPECT_STREQ(Console::theConsole->GetLine(0),
               "Script file b.txt cannot be read: the mission keeps the script text it was opened with");
  Console::DestroyConsole();
  ASSERT_TRUE(WriteMission("kept.mis", &error, &note)) << error;
  EXPECT_EQ(text("kept.mis"), written);
  EXPECT_EQ(note, "saved with the script text the mission was opened with: script file b.txt cannot be read");

  // A script changed on disk is saved changed, once every file reads again.
  WriteBytes(dir_.File("b.txt"), "OnEnd() {}");
  note = "unset";
  ASSERT_TRUE(WriteMission("fresh.mis", &error, &note));
  EXPECT_EQ(text("fresh.mis"), "OnStart() {}\r\nOnEnd() {}\r\n");
  EXPECT_EQ(note, "");

  // A script attached since: the opened text, then the new script's.
  std::filesystem::remove(dir_.File("b.txt"));
  WriteBytes(dir_.File("c.txt"), "OnHit() {}");
  ASSERT_TRUE(s.Attach("c.txt"));
  ASSERT_TRUE(WriteMission("kept.mis", &error, &note)) << error;
  EXPECT_EQ(text("kept.mis"), written + "OnHit() {}\r\n");
  EXPECT_EQ(note, "saved with the script text the mission was opened with: script file b.txt cannot be read");

  // A script attached and then gone has no text anywhere: refused, saying the way on, the old
  // file kept; its entry removed, the map saves.
  std::filesystem::remove(dir_.File("c.txt"));
  const Bytes before = ReadByteVector(dir_.File("kept.mis"));
  EXPECT_FALSE(WriteMission("kept.mis", &error, &note));
  EXPECT_EQ(error, "script file c.txt cannot be read; put it back, or remove its entry under Scripts");
  EXPECT_EQ(ReadByteVector(dir_.File("kept.mis")), before);
  s.Reset();
  ASSERT_TRUE(s.Attach("gone.txt"));
  EXPECT_FALSE(WriteMission("new.mis", &error));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("new.mis")));
  s.Remove(nullptr);
  EXPECT_TRUE(WriteMission("new.mis", &error)) << error;
}

// A mission opened where none or some of its script files are (one from another player), with
// the menu the author clicks: attaching keeps the opened text; removing a script says what goes
// with it, and the answer is what the next save writes.
class OpenedScripts : public EditorModules {
 protected:
  void SetUp() override {
    EditorModules::SetUp();
    menu = GUI::CreateTree(0.0f, 0.0f, 0.0f, 200.0f, 300.0f, 0.0f, true);
    scriptsItem = GUI::Tree::AddItem(menu, nullptr, "Scripts", nullptr, nullptr, nullptr, 0);
    Platform::SetMessageBoxLog(&Keep);
    boxes.clear();
  }
  void TearDown() override {
    Platform::SetMessageBoxLog(nullptr);
    setenv("VQ_MSGBOX", "log", 1);
    EditorModules::TearDown();
    GUI::DestroyTree(menu);
    menu = nullptr;
    scriptsItem = nullptr;
  }
  // A mission with these scripts and this text, opened.
  void Open(const std::vector<std::string>& scripts, const std::string& text) {
    MissionFile::Mission m;
    for (const std::string& name : scripts) {
      MissionFile::ScriptName field{};
      ASSERT_TRUE(MissionFile::SetScriptName(field, name));
      m.scriptNames.push_back(field);
    }
    m.scriptText = text;
    Bytes bytes;
    std::string error;
    ASSERT_TRUE(MissionFile::Write(m, bytes, &error)) << error;
    ASSERT_TRUE(dir_.Write("opened.mis", bytes));
    ASSERT_TRUE(MissionOpener::Load("opened.mis", &error)) << error;
  }
  // The click on a script's entry, answered.
  void Click(const std::string& name, const char* answer) {
    ScriptSaveModule& s = *ScriptSaveModule::instance;
    setenv("VQ_MSGBOX", answer, 1);
    for (int32_t i = 0; i < s.count; ++i) {
      if (MissionFile::ScriptNameText(s.names[i]) != name) continue;
      RemoveScript(s.items[i], 0);
      return;
    }
    ADD_FAILURE() << name << " is not attached";
  }
  struct Saved {
    std::vector<std::string> names;
    std::string text;
  };
  Saved Save() {
    std::string error;
    EXPECT_TRUE(WriteMission("saved.mis", &error)) << error;
    MissionFile::Mission m;
    EXPECT_TRUE(MissionFile::Read(ReadByteVector(dir_.File("saved.mis")), m, &error)) << error;
    Saved out;
    for (const MissionFile::ScriptName& n : m.scriptNames) out.names.push_back(MissionFile::ScriptNameText(n));
    out.text = m.scriptText;
    return out;
  }
  static void Keep(const char* line) { boxes.emplace_back(line); }
  static inline std::vector<std::string> boxes;
};

// Three scripts, none of whose files is here: their parts cannot be told apart.
TEST_F(OpenedScripts, ScriptsThatCannotBeToldApartAreRemovedOnlyWithTheAuthorsYes) {
  const std::string opened = "OnStart() {\r\n}\r\nOnTurn() {\r\n}\r\n\r\nOnEnd() {}\r\n";
  Open({"x.txt", "y.txt", "z.txt"}, opened);
  WriteBytes(dir_.File("new.txt"), "OnHit() {}");
  ASSERT_TRUE(ScriptSaveModule::instance->Attach("new.txt"));
  Saved saved = Save();
  EXPECT_EQ(saved.text, opened + "OnHit() {}\r\n") << "the opened text, then the script attached since";
  EXPECT_EQ(saved.names, (std::vector<std::string>{"x.txt", "y.txt", "z.txt", "new.txt"}));

  // The attached script is its own: removed with a plain question.
  Click("new.txt", "yes");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "[Remove] Remove script?\n");
  EXPECT_EQ(Save().text, opened);

  // y.txt: the question says whose text it cannot be told from, and what each answer does.
  boxes.clear();
  Click("y.txt", "no");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("The text of script y.txt cannot be told apart from the text the mission was opened with "
                          "for x.txt, z.txt, whose files cannot be read."),
            std::string::npos)
      << boxes[0];
  EXPECT_NE(boxes[0].find("Yes: remove y.txt and save without that text"), std::string::npos) << boxes[0];
  EXPECT_NE(boxes[0].find("No: keep y.txt and the mission's text."), std::string::npos) << boxes[0];
  saved = Save();
  EXPECT_EQ(saved.text, opened) << "No changes nothing";
  EXPECT_EQ(saved.names.size(), 3u);

  Click("y.txt", "yes");
  saved = Save();
  EXPECT_EQ(saved.text, "") << "Yes: without the opened text";
  EXPECT_TRUE(saved.names.empty()) << "and without the scripts that had no other text";
}

// What can be told apart is: the files that read and match at either end, and a single script.
TEST_F(OpenedScripts, ScriptsThatCanBeToldApartAreRemovedAlone) {
  struct Case {
    const char* what;
    std::vector<std::string> scripts;
    std::vector<std::pair<std::string, std::string>> files;  // those that are here
    std::string opened;
    std::string removed;
    const char* question;
    std::vector<std::string> namesAfter;
    std::string textAfter;
  };
  const Case cases[] = {
      {"one script, not here", {"a.txt"}, {}, "A1\r\nA2\r\n", "a.txt",
       "[Remove] Remove script a.txt? Its file cannot be read: its text, kept from the opened mission, goes with it.\n",
       {}, ""},
      {"the first is here; the second's part is what is left", {"a.txt", "b.txt"}, {{"a.txt", "A\r\n"}},
       "A\r\n\r\nB1\r\nB2\r\n", "a.txt", "[Remove] Remove script?\n", {"b.txt"}, "B1\r\nB2\r\n"},
      {"both ends are here; the middle one is told apart", {"a.txt", "b.txt", "c.txt"},
       {{"a.txt", "A"}, {"c.txt", "C"}}, "A\r\nB\r\nB\r\nC\r\n", "c.txt", "[Remove] Remove script?\n",
       {"a.txt", "b.txt"}, "A\r\nB\r\nB\r\n"},
      {"the last one, not here, of three told apart", {"a.txt", "b.txt", "c.txt"},
       {{"a.txt", "A"}, {"c.txt", "C"}}, "A\r\nB\r\nB\r\nC\r\n", "b.txt",
       "[Remove] Remove script b.txt? Its file cannot be read: its text, kept from the opened mission, goes with it.\n",
       {"a.txt", "c.txt"}, "A\r\nC\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, contents] : c.files) WriteBytes(dir_.File(name), contents);
    Open(c.scripts, c.opened);
    EXPECT_EQ(Save().text, c.opened) << "opened and saved: the same text";
    boxes.clear();
    Click(c.removed, "yes");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], c.question);
    const Saved saved = Save();
    EXPECT_EQ(saved.names, c.namesAfter);
    EXPECT_EQ(saved.text, c.textAfter);
    for (const auto& [name, contents] : c.files) std::filesystem::remove(dir_.File(name));
  }
}

// A damaged or missing mission chosen in the browser is refused where the author looks: a
// message box naming the file and saying why; the open map stays.
TEST_F(OpenedScripts, AMissionThatDoesNotOpenSaysWhyInAMessageBox) {
  ASSERT_TRUE(dir_.Write("cut.mis", Bytes{1, 0, 0}));
  const Bytes before = BuildMission();
  setenv("VQ_MSGBOX", "log", 1);
  for (const char* name : {"cut.mis", "absent.mis"}) {
    boxes.clear();
    MissionOpener opener;
    opener.Open(name);
    ASSERT_EQ(boxes.size(), 1u) << name;
    EXPECT_EQ(boxes[0].rfind(std::string("[Open] Mission ") + name + " was not opened: ", 0), 0u) << boxes[0];
    EXPECT_GT(boxes[0].size(), std::string("[Open] Mission  was not opened: .\n").size() + std::strlen(name) + 5)
        << "with its reason: " << boxes[0];
    EXPECT_EQ(BuildMission(), before);
  }
}

// An editor killed while it saves, at a random moment or as its new file appears: the mission
// is the old file or a new one, whole, every time.
TEST_F(EditorModules, ASaveKilledAtAnyMomentLeavesAWholeMission) {
  WriteBytes(dir_.File("a.txt"), std::string(60000, 'a'));
  WriteBytes(dir_.File("b.txt"), std::string(60000, 'b'));
  ScriptSaveModule& s = *ScriptSaveModule::instance;
  auto save = [&s](int round) {
    s.Reset();
    s.Attach(round % 2 ? "b.txt" : "a.txt");
    WriteMission("Kept.mis");
  };
  std::vector<std::string> versions = {"old"};
  for (int round = 0; round < 2; ++round) {
    save(round);
    const Bytes bytes = ReadByteVector(dir_.File("Kept.mis"));
    versions.emplace_back(bytes.begin(), bytes.end());
  }
  ASSERT_GT(versions[1].size(), 60000u);
  WriteBytes(dir_.File("Kept.mis"), "old");
  int sawNewFile = 0;
  const std::vector<std::string> after =
      KillWhileWriting(dir_.path(), "Kept.mis", save, 30, std::chrono::milliseconds(20), &sawNewFile);
  ASSERT_EQ(after.size(), 30u);
  EXPECT_EQ(sawNewFile, 15);
  for (size_t i = 0; i < after.size(); ++i)
    EXPECT_TRUE(std::find(versions.begin(), versions.end(), after[i]) != versions.end())
        << "kill " << i << " left " << after[i].size() << " bytes";
  // Each save takes the files of the writers killed before it, so the last kills may have left
  // none (a kill after the rename leaves nothing): one more is left here, as a killed writer
  // leaves it. One more save takes them all.
  KilledWhileWriting("Kept.mis");
  auto leftBeside = [this] {
    int n = 0;
    for (const std::string& name : FolderEntries(dir_.path())) n += name.rfind("Kept.mis.vqtmp", 0) == 0 ? 1 : 0;
    return n;
  };
  EXPECT_GT(leftBeside(), 0);
  save(0);
  EXPECT_TRUE(ReadBytes(dir_.File("Kept.mis")) == versions[1]);
  EXPECT_EQ(leftBeside(), 0);
}

// The editor's save says why a FIFO where the mission is, or where its link leads, is not
// replaced, and leaves it a FIFO; a mission behind a link to a regular file is saved there.
TEST_F(EditorModules, AMissionIsNeverSavedOverAFifoButIsThroughALinkToAFile) {
  TempDir elsewhere;
  ASSERT_EQ(mkfifo(dir_.File("Pipe.mis").c_str(), 0666), 0);
  ASSERT_EQ(mkfifo(elsewhere.File("Pipe.mis").c_str(), 0666), 0);
  std::filesystem::create_symlink(elsewhere.File("Pipe.mis"), dir_.File("Linked.mis"));
  std::filesystem::create_symlink(elsewhere.File("Real.mis"), dir_.File("Real.mis"));
  WriteBytes(elsewhere.File("Real.mis"), "old");
  const struct {
    const char* name;
    const char* reason;
  } refused[] = {
      {"Pipe.mis", "Pipe.mis is a FIFO, not a regular file"},
      {"Linked.mis", "the symbolic link Linked.mis leads to a FIFO, not a regular file"},
  };
  for (const auto& c : refused) {
    std::string error;
    EXPECT_FALSE(WriteMission(c.name, &error));
    EXPECT_EQ(error, c.reason);
  }
  EXPECT_TRUE(std::filesystem::is_fifo(dir_.File("Pipe.mis")));
  EXPECT_TRUE(std::filesystem::is_fifo(elsewhere.File("Pipe.mis")));
  std::string error;
  ASSERT_TRUE(WriteMission("Real.mis", &error)) << error;
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.File("Real.mis")));
  MissionFile::Mission saved;
  EXPECT_TRUE(MissionFile::Read(ReadByteVector(elsewhere.File("Real.mis")), saved, &error)) << error;
}

TEST_F(EditorModules, AMapTheGameWouldRefuseIsNotWritten) {
  MissionFile::SquadRecord squad{};
  squad.shipCount = 9;  // no squad has nine ships
  squad.link = -1;
  SquadModule::instance->Add(squad);
  EXPECT_FALSE(WriteMission("refused.mis"));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("refused.mis")));
}

// A zero byte would end the script for the game's compiler and be lost on the way to the
// players: the save is refused, saying so.
TEST_F(EditorModules, AScriptHoldingAZeroByteIsNotSaved) {
  WriteBytes(dir_.File("a.txt"), std::string("OnStart() {}\0", 13));
  ASSERT_TRUE(ScriptSaveModule::instance->Attach("a.txt"));
  std::string error;
  EXPECT_FALSE(WriteMission("zero.mis", &error));
  EXPECT_NE(error.find("the script text holds a zero byte at character 12"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(dir_.File("zero.mis")));
}

TEST_F(EditorModules, ScriptsAreRemovedByMovingTheLastIntoTheGap) {
  ScriptSaveModule& s = *ScriptSaveModule::instance;
  ASSERT_TRUE(s.Attach("a.txt"));
  ASSERT_TRUE(s.Attach("b.txt"));
  ASSERT_TRUE(s.Attach("c.txt"));
  EXPECT_FALSE(s.Attach(std::string(32, 'x')));
  // Without a menu every entry is null, so removing "null" takes the first slot.
  s.Remove(nullptr);
  ASSERT_EQ(s.count, 2);
  EXPECT_EQ(MissionFile::ScriptNameText(s.names[0]), "c.txt");
  EXPECT_EQ(s.JoinedText(), "\r\n\r\n");
}

// Every authored mission opens in the editor and saves back to the same bytes, when its
// script files are found at the names it stores (they are, beside the sources).
TEST(AuthoredMissions, OpenAndSaveByteIdentical) {
  InDirectory in(std::string(VQ_SOURCE_DIR) + "/content/missions");
  ASSERT_TRUE(in.ok());
  TempDir out;
  CreateModules();
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(VQ_MISSIONS_BUILT)) {
    if (entry.path().extension() != ".mis") continue;
    ++seen;
    std::string error;
    ASSERT_TRUE(MissionOpener::Load(entry.path().c_str(), &error)) << entry.path() << ": " << error;
    const std::string saved = out.File(entry.path().filename().string());
    ASSERT_TRUE(WriteMission(saved.c_str()));
    EXPECT_EQ(ReadByteVector(saved), ReadByteVector(entry.path().string())) << entry.path();
    // The mission tool reads the editor's file as it reads its own.
    const std::string a = out.File("a.txt"), b = out.File("b.txt");
    ASSERT_EQ(std::system((std::string(VQMISSION_PROGRAM) + " dump " + saved + " > " + a).c_str()), 0);
    ASSERT_EQ(std::system((std::string(VQMISSION_PROGRAM) + " dump " + entry.path().string() + " > " + b).c_str()), 0);
    EXPECT_EQ(ReadByteVector(a), ReadByteVector(b));
  }
  DeleteModules();
  gameType = 0;
  EXPECT_GE(seen, 6);
}

}  // namespace
