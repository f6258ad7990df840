#pragma once
// The wait room: where every player of a match sits before it starts and returns to after
// it: the players, the chat, the minimap of the loaded mission (a click opens the squad
// picker), the squad box with its ship view and scroller, the match settings, and the
// buttons that start the match, load a mission, declare ready and disconnect. Its controls
// are immediate-mode buttons at the named rectangles of "GUIs\WaitRoom.txt", read again on
// every wake. Also here: the squad picker and the mission browser it opens.
//
// The match protocol's receive callback (network thread) only sets the two pending
// requests; the wait room carries them out at the start of its next frame, on the main
// thread.
#include <atomic>
#include <cstdint>

#include "engine/core/Kernel.h"
#include "engine/services/gui/RectList.h"
#include "game/screens/ScreenArt.h"

namespace Items {
struct ShipDesign;
}

class WaitRoomThread : public Kernel::Thread {
 public:
  // The buffer of the line being typed; it holds what a chat message carries (ChatEntry).
  static constexpr int32_t kChatBytes = 259;

  WaitRoomThread();
  void Run() override;
  void OnWake() override;

  void RequestStart(uint32_t seed);
  bool IsStartPending() const { return startPending_.load() != 0; }
  void RequestReplayStart() { replayStartPending_.store(1); }
  bool IsReplayStartPending() const { return replayStartPending_.load() != 0; }

  GUI::RectList& Layout() { return layout_; }
  const char* ChatEntry() const { return chatEntry_; }

 private:
  void DrawPlayerList();
  void DrawChat();
  void TypeChat();
  void DrawMinimap();
  void DrawStartButtons();
  void DrawDisconnect();
  void ReadLayout();

  std::atomic<uint8_t> startPending_{0};
  std::atomic<uint32_t> startSeed_{0};
  std::atomic<uint8_t> replayStartPending_{0};
  char chatEntry_[kChatBytes] = {};
  GUI::RectList layout_;
};

namespace WaitRoom {

// The wait room, the squad picker and the mission browser (made by the wait room).
extern WaitRoomThread* TheWaitRoom;
extern Kernel::Thread* TheSquadPicker;
extern Kernel::Thread* TheMissionBrowser;

// The mission browser's buttons, in the order a frame runs them, and its six preview cells.
// Survival stands clear of every other button: where it once lay over "Next Set" a click on
// it turned the page.
enum BrowserButton { kNextSet, kLastSet, kDefault, kRandom, kSurvival, kOpen };
constexpr Screens::PlacedButton kBrowserButtons[6] = {{"Next Set", 150, 568}, {"Last Set", 50, 568},
                                                      {"Default", 520, 575},  {"Random", 300, 575},
                                                      {"Survival", 640, 575}, {"Open", 400, 575}};
constexpr Screens::Box kBrowserCells[6] = {{50, 50, 250, 250},  {300, 50, 500, 250},  {550, 50, 750, 250},
                                           {50, 300, 250, 500}, {300, 300, 500, 500}, {550, 300, 750, 500}};

// The squad picker's two buttons and the box of its squad map.
constexpr Screens::PlacedButton kPickerNone{"None", 100, 50};
constexpr Screens::PlacedButton kPickerCancel{"Cancel", 100, 100};
constexpr Screens::Box kPickerMap{200, 0, 800, 600};

// The ship view's picture centre, this far right of and below the view's top-left corner.
constexpr float kShipViewPicture = 50.0f;

// One player's entry in the list, 250 pixels wide, from its origin: the name with its level
// (cut to its column), the squad's ship count, and the state icon after both.
constexpr float kEntryNameWidth = 155.0f;
constexpr float kEntryShipsX = 160.0f;
constexpr float kEntryIconX = 232.0f;  // the 16 x 16 icon's centre
constexpr float kEntryWidth = 250.0f;

// The player list's shape, from the layout.
struct ListShape {
  int32_t columns = 2;
  int32_t rows = 4;
  int32_t scroll = 0;
};
ListShape& PlayerListShape();

// Clears the lobby data flag of each player in the room (the host's, on wake and when
// commander mode changes); caller holds "PlayerData".
void ClearReadyFlags();
// Tells the lobby server, when logged in, that this player and every connected one are in a
// game (the host's, on wake and when commander mode changes).
void ReportPlayersInGame();
// The four state icons, in state order.
void LoadPlayerStateIcons();
// The squad box, ship view and ship scroller, drawn at their rectangles of the layout.
void DrawSquadBox(GUI::RectList& layout);
// The six match settings buttons.
void DrawSettingsButtons(GUI::RectList& layout);
// One click on a settings button, as the button does it (for the screen and tests).
enum class Setting { kEndType, kFps, kDifficulty, kEdits, kSandbox, kCommander };
void ClickSetting(Setting which);
// A button's label for the current settings: the values the next match will use.
const char* SettingLabel(Setting which, char* buffer, int32_t size);
// The loaded mission has a script, which makes its match a sandbox (that match's only).
bool ScriptMakesSandbox();

// The squad box's selected slot and the scroller's position (they live for the run).
int32_t& SelectedSlot();
float& ScrollerPosition();

// The mission browser's list and paging.
struct MissionList {
  static constexpr int32_t kCapacity = 100;
  static constexpr int32_t kNameBytes = 128;
  int32_t count = 0;
  char names[kCapacity][kNameBytes] = {};
  uint8_t* contents[kCapacity] = {};
  int32_t lengths[kCapacity] = {};
  int32_t firstShown = 0;
  int32_t selected = -1;
};
MissionList& Missions();
// Re-reads every "*.mis" on disk and in the archives (at most 100; longer names cut).
void ListMissions();
// Loads a mission by name (null: the default map; the two generated maps by their names),
// clearing every player's squad choice; the host sends the new map on.
void LoadMission(const char* name);

}  // namespace WaitRoom

// The squad picker: the loaded mission large, a click takes a squad.
class SquadPick : public Kernel::Thread {
 public:
  SquadPick();
  void Run() override;

 private:
  int32_t requested_ = -2;  // a client's request waiting for the host's answer; -2 none
};

// The mission browser: six previews a page, four ways out; the subclass decides what opening
// a mission means.
class MissionOpenThread : public Kernel::Thread {
 public:
  MissionOpenThread();
  bool Init() override;
  void Run() override;
  void OnWake() override;
  virtual void OpenMission(const char* name) = 0;
};

class MOpen : public MissionOpenThread {
 public:
  void OpenMission(const char* name) override;
};
