/*
 * Runs the screens before a match: main menu, options and lobby login, along with the saved login
 * file. Each screen is a task whose Run opens a frame, reacts to the page's clicks and closes the
 * frame. Moving on means waking or creating the next task and putting the current one to sleep or
 * ending it. The screens share the GUI set, the local player's name and player record 0, which is
 * written under the player data lock.
 */
#include "game/screens/FrontEnd.h"

#include <cstdio>
#include <cstring>

#include "engine/core/ByteStream.h"
#include "engine/core/Console.h"
#include "engine/core/FileSys.h"
#include "engine/core/Window.h"
#include "engine/services/Network/Network.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gui/GuiSet.h"
#include "engine/services/input/InputSystem.h"
#include "game/lobby/LobbyClient.h"
#include "game/world/PlayerTable.h"
#include "game/match/Session.h"
#include "game/screens/Backdrop.h"
#include "game/screens/ReplayList.h"
#include "game/screens/ScreenArt.h"
#include "platform/Clock.h"
#include "platform/Display.h"
#include "platform/MessageBox.h"

namespace LobbyLogin {

namespace {

constexpr uint8_t kEnterKey = 0x1C;

// Steps 1-6 of a front-end frame; `depth` for the main menu and the login only.
void BeginFrontEndFrame(const char* page, bool depth) {
  // Paints back to front: black quad, backdrop, then the GUI page. The GUI runs here, so Clicked
  // is to be asked after this call. A null page leaves the current one selected; ConnectScreen
  // relies on that, having chosen its page in its constructor.
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  if (gfx != nullptr) {
    gfx->Begin2D(0, 0, 800, 600);
    if (depth) gfx->SetDepthMode(0, false);
    gfx->Colour3(0, 0, 0);
    gfx->DrawQuad(400, 300, 400, 300);
  }
  Backdrop::Draw();
  if (gfx != nullptr) gfx->Colour3(1, 1, 1);
  if (GUI::theGuiSet != nullptr) {
    if (page != nullptr) GUI::theGuiSet->SelectPage(page);
    GUI::theGuiSet->Run(false);
  }
}

void EndFrontEndFrame(bool depthAndSleep) {
  if (Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get()) {
    // Undoes the depth setting made at the start of the frame, so a screen must pass the same flag
    // to both functions.
    if (depthAndSleep) gfx->SetDepthMode(2, true);
    gfx->End2D();
  }
  // Drawn after the page so that the doors cover it.
  Backdrop::DrawDoorTransition();
  if (depthAndSleep) Platform::SleepMilliseconds(10);
}

// A true answer also proves that the GUI set exists; the click handlers below rely on this when
// they use it without a check.
bool Clicked(const char* name) { return GUI::theGuiSet != nullptr && GUI::theGuiSet->LastClickIs(name); }

void SetVersionText() {
  if (GUI::theGuiSet == nullptr) return;
  if (char* text = GUI::theGuiSet->GetText("VERSION"))
    std::snprintf(text, 1024, "Ver. %1.2f", double(Screens::art.version));
}

// A text into a fixed buffer, cut to fit and terminated.
void CopyText(char* out, size_t capacity, const char* text) {
  if (capacity == 0) return;
  size_t n = 0;
  // Stops one byte short to leave room for the terminator: a 20-byte buffer takes 19 characters.
  // Null gives an empty text. Bytes after the terminator keep their old contents.
  for (; text != nullptr && n + 1 < capacity && text[n] != '\0'; ++n) out[n] = text[n];
  out[n] = '\0';
}

void WakeThread(const char* name) {
  // A name with no running task is ignored.
  if (Kernel::Thread* t = Kernel::FindThread(name)) t->Wake();
}

// The parts of HOST, CONNECT and SOLO that make this player record 0.
void TakePlayerZero(uint8_t mode) {
  // The mode is 2 for HOST, 1 for CONNECT and 0 for SOLO. Name, mode and record change under one
  // lock, so other holders of it see them together.
  Kernel::MutexLock players(Match::PlayerDataLock());
  CopyText(Match::PlayerTable[0].name, sizeof Match::PlayerTable[0].name, Match::LocalPlayerName);
  Match::SetNetworkMode(mode);
  Match::LocalPlayer = 0;
  Match::PlayerTable[0].pilotsLeft = 5;
}

void ClearChatLines() {
  Kernel::MutexLock players(Match::PlayerDataLock());
  for (Match::ChatLine& line : Match::ChatLines) line.text[0] = '\0';
}

}  // namespace

bool IsNumericAddress(const char* text) {
  if (text == nullptr) return false;
  const char* p = text;
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && *p++ != '.') return false;
    // Up to four digits are read so that a fourth can be noticed and refused, while the value
    // stays too small to overflow. A part of 256 fails on its value, 0255 on its length, and an
    // empty part on having no digits.
    int digits = 0, value = 0;
    while (*p >= '0' && *p <= '9' && digits < 4) value = value * 10 + (*p++ - '0'), ++digits;
    if (digits == 0 || digits > 3 || value > 255) return false;
  }
  // Anything after the fourth part, even a space, makes the text invalid.
  return *p == '\0';
}

bool MakeGameAddress(const char* typed, char (&out)[40]) {
  // Cleared first, so a refused address leaves an empty text behind. An accepted one needs at most
  // 15 characters, a colon, the port and the terminator.
  std::memset(out, 0, sizeof out);
  if (!IsNumericAddress(typed)) return false;
  return std::snprintf(out, sizeof out, "%s:%u", typed, unsigned(kGamePort)) < int(sizeof out);
}

// ---- Main menu ----

MenuScreenThread::MenuScreenThread() : Kernel::Thread("MenuScreenThread", 40, false) {
  CopyText(Match::LocalPlayerName, sizeof Match::LocalPlayerName, "Player");
  Backdrop::InitDoorTransition();
}

// The door transition starts over each time the menu is woken after another screen.
void MenuScreenThread::OnWake() { Backdrop::InitDoorTransition(); }

void MenuScreenThread::Run() {
  BeginFrontEndFrame("MainMenu", true);
  SetVersionText();
  Network::Network* net = Network::Network::Instance();
  if (Clicked("QUIT")) Platform::PostQuit();
  if (Clicked("REPLAY")) {
    Sleep(-1);
    new ReplayThread();
  }
  if (Clicked("OPTIONS")) {
    new Options::OptionsThread();
    Sleep(-1);
  }
  if (Clicked("HOST") && net != nullptr) {
    TakePlayerZero(2);
    net->Reset(Match::LocalPlayerName);
    if (Match::HostSession(net, kGamePort, Match::kComputer)) {
      {
        Kernel::MutexLock players(Match::PlayerDataLock());
        CopyText(Match::PlayerTable[0].name, sizeof Match::PlayerTable[0].name, Match::LocalPlayerName);
        Match::PlayerTable[0].pilotsLeft = 5;
        // The player count becomes 1 only after hosting has succeeded; a failed attempt leaves it
        // as it was.
        Match::PlayerCount = 1;
      }
      WakeThread("WaitRoomThread");
      Sleep(-1);
      {
        Kernel::MutexLock players(Match::PlayerDataLock());
        Match::Settings.sandbox = 0;
      }
      ClearChatLines();
    } else {
      // Nothing is hosted (the failed attempt has said why): the menu stays, and this machine
      // is no host.
      Match::SetNetworkMode(0);
    }
  }
  if (Clicked("CONNECT") && net != nullptr) {
    char address[40];
    const char* typed = GUI::theGuiSet != nullptr ? GUI::theGuiSet->GetText("IP_BOX") : nullptr;
    TakePlayerZero(1);
    if (!MakeGameAddress(typed != nullptr ? typed : "", address)) {
      // Only a numeric address is ever handed on; the player hears what a failed connect says.
      Platform::MessageBox("Connect", "Unable to connect!", Platform::kMessageBoxOk);
    } else {
      net->Reset(Match::LocalPlayerName);
      if (Match::JoinSession(net, address)) {
        WakeThread("WaitRoomThread");
        Sleep(-1);
      }
    }
  }
  if (Clicked("LOBBYCONN")) {
    Match::InstallHostCallbacks();
    new ConnectScreen();
    Sleep(-1);
  }
  if (Clicked("SOLO")) {
    // Solo play makes no network call, so unlike HOST and CONNECT it does not need a network
    // object.
    TakePlayerZero(0);
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::PlayerCount = 1;
    }
    Sleep(-1);
    WakeThread("WaitRoomThread");
  }
  EndFrontEndFrame(true);
}

// ---- Options ----

namespace Options {

OptionsThread::OptionsThread() : Kernel::Thread("OptionsThread", 40, false) {
  Backdrop::InitDoorTransition();
  // The name box opens on the name the game uses now.
  GUI::GuiSet* set = GUI::theGuiSet;
  if (set == nullptr) return;
  set->SelectPage("OptionsScreen");
  if (GUI::PageTextBox* box = set->GetTextBox("LAN_NAME")) {
    CopyText(box->text, sizeof box->text, Match::LocalPlayerName);
    box->focused = 0;
    // Puts the caret behind the last character, so that typing continues the name.
    box->caret = uint32_t(std::strlen(box->text));
  }
}

OptionsThread::~OptionsThread() {
  // Without an accepted name the flag stays false and the player's current name is left alone.
  if (nameTaken_) CopyText(Match::LocalPlayerName, sizeof Match::LocalPlayerName, name_);
}

void OptionsThread::OnWake() { Backdrop::InitDoorTransition(); }

void OptionsThread::Run() {
  BeginFrontEndFrame("OptionsScreen", false);
  if (Clicked("BACK")) {
    // The name is read from this page now: when the task is deleted the menu's is current.
    // A box left empty (or blank) keeps the name the player had: nobody is called "".
    const char* text = GUI::theGuiSet->GetText("LAN_NAME");
    // strspn skips leading spaces; reaching the terminator means the box was empty or blank. A
    // name such as " Bob" is accepted with its space.
    if (text != nullptr && text[std::strspn(text, " ")] != '\0') {
      CopyText(name_, sizeof name_, text);
      nameTaken_ = true;
    }
    WakeThread("MenuScreenThread");
    Kill();
  }
  EndFrontEndFrame(false);
}

}  // namespace Options

// ---- Saved login ----

uint8_t PasswordMask(int32_t i) {
  // Derived from the place alone, so writing and reading use the same bytes; no key is kept.
  const uint32_t x = uint32_t(i) * 2654435761u + 0x9Eu;
  // For place 0, x is 158, so the mask is 0 ^ 4 ^ 91 = 95. Applying the same mask twice gives back
  // the original byte. Changing this formula would make passwords in existing files unreadable.
  return uint8_t((x >> 13) ^ (x >> 5) ^ uint32_t(i * 37 + 91));
}

// The result is 20 name bytes and a flag byte, then 20 masked password bytes if the flag is set:
// 21 or 41 bytes in all. DecodeLogin depends on this layout.
std::vector<uint8_t> EncodeLogin(const char* name, uint8_t flag, const char* password) {
  Core::ByteWriter out;
  char field[kLoginField] = {};
  CopyText(field, sizeof field, name);  // 19 characters and the terminator at most
  out.bytes(field, kLoginField);
  out.u8(flag != 0 ? 1 : 0);
  if (flag != 0) {
    // Without the clearing, a password shorter than the name would be followed by leftover name
    // characters.
    std::memset(field, 0, sizeof field);
    CopyText(field, sizeof field, password);
    for (size_t i = 0; i < kLoginField; ++i) out.u8(uint8_t(field[i]) ^ PasswordMask(int32_t(i)));
  }
  return out.take();
}

bool DecodeLogin(const uint8_t* data, size_t size, SavedLogin* out) {
  *out = SavedLogin();
  Core::ByteReader in(data, size);
  // A name that fills all 20 bytes without its terminator is read as 20 characters and
  // terminated here.
  if (!in.text(kLoginField, out->name, sizeof out->name)) {
    *out = SavedLogin();
    return false;
  }
  const uint8_t flag = in.u8();
  // A file that ends after the name is still a valid login: the name is kept, hasFlag stays false
  // and there is no password.
  if (!in.ok()) return true;
  out->hasFlag = true;
  out->flag = flag;
  if (flag == 0) return true;
  uint8_t masked[kLoginField] = {};
  if (!in.bytes(masked, kLoginField)) return true;  // a cut password reads as none
  for (size_t i = 0; i < kLoginField; ++i) out->password[i] = char(masked[i] ^ PasswordMask(int32_t(i)));
  // The password array needs one byte more than the field, since a full field of 20 characters is
  // terminated here.
  out->password[kLoginField] = '\0';
  return true;
}

bool ReadSavedLogin(SavedLogin* out) {
  *out = SavedLogin();
  std::string bytes;
  // Any failure to read counts as having no saved login, and the caller gets cleared fields.
  if (FileSys::ReadWholeFile(kLoginFile, 4096, &bytes) != FileSys::ReadResult::kOk) return false;
  return DecodeLogin(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
}

bool SaveLogin(const char* name, uint8_t flag, const char* password, std::string* reason) {
  const std::vector<uint8_t> bytes = EncodeLogin(name, flag, password);
  return FileSys::WriteWholeFile(kLoginFile, bytes.data(), bytes.size(), reason, FileSys::File::Access::kOwnerOnly);
}

// ---- Login screen ----

ConnectScreen::ConnectScreen() : Kernel::Thread("ConnectScreen", 40, false) {
  // 1-2.
  Backdrop::InitDoorTransition();
  GUI::GuiSet* set = GUI::theGuiSet;
  if (set == nullptr) return;
  set->SelectPage("LobbyConnect");
  SetVersionText();
  // 3.
  savePassword = 0;
  GUI::PageButton* box = set->GetCheckBox("SAVE_PASS");
  if (box != nullptr) box->checkState = 0;
  GUI::PageTextBox* name = set->GetTextBox("NAME");
  GUI::PageTextBox* password = set->GetTextBox("PASSWORD");
  // The player's current name is the default; a saved login, if there is one, replaces it below.
  if (name != nullptr) CopyText(name->text, sizeof name->text, Match::LocalPlayerName);
  // 4.
  SavedLogin saved;
  if (!ReadSavedLogin(&saved)) return;
  if (name != nullptr) CopyText(name->text, sizeof name->text, saved.name);
  // The member and the box's check state have to agree, because LogIn saves by the member while
  // the player sees the box.
  savePassword = saved.flag != 0 ? 1 : 0;
  if (savePassword != 0 && box != nullptr) box->checkState = 1;
  if (password != nullptr) CopyText(password->text, sizeof password->text, savePassword != 0 ? saved.password : "");
}

void ConnectScreen::Run() {
  BeginFrontEndFrame(nullptr, true);
  GUI::GuiSet* set = GUI::theGuiSet;
  // BACK takes precedence: a click on it in the same frame as the Enter key starts no login.
  if (Clicked("BACK")) {
    Kill();
    WakeThread("MenuScreenThread");
  } else {
    if (Clicked("SAVE_PASS")) {
      savePassword = savePassword == 0 ? 1 : 0;
      if (GUI::PageButton* box = set->GetCheckBox("SAVE_PASS")) box->checkState = savePassword;
    }
    Input::InputSystem* in = Input::InputSystem::Get();
    if ((in != nullptr && in->KeyPressed(kEnterKey) != 0) || Clicked("LOGIN")) LogIn();
  }
  EndFrontEndFrame(true);
}

void ConnectScreen::LogIn() {
  GUI::GuiSet* set = GUI::theGuiSet;
  const char* nameText = set != nullptr ? set->GetText("NAME") : nullptr;
  const char* passwordText = set != nullptr ? set->GetText("PASSWORD") : nullptr;
  // Both texts are cut to 19 characters before use, so the server is sent exactly what the file
  // can hold.
  char name[kLoginField] = {};
  char password[kLoginField] = {};
  CopyText(name, sizeof name, nameText);
  CopyText(password, sizeof password, passwordText);
  // 1-3.
  Match::InstallHostCallbacks();
  // Saving comes after a successful login, so refused details never overwrite the stored ones. On
  // failure this screen stays awake with its boxes as typed, ready for another try.
  if (Lobby::Login(name, password)) {
    // 4. The login goes on without it, but the player learns that it was not kept.
    std::string why;
    if (!SaveLogin(name, savePassword, password, &why)) Console::Printf("Login not saved in %s: %s", kLoginFile, why.c_str());
    Backdrop::FreeEmitters();
    CopyText(Match::LocalPlayerName, sizeof Match::LocalPlayerName, name);
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      CopyText(Match::PlayerTable[0].name, sizeof Match::PlayerTable[0].name, name);
    }
    Sleep(-1);
    WakeThread("LobbyWaitThread");
  }
  // 5. The wait for the server is not one long frame.
  for (int i = 0; i < 3; ++i) Window::UpdateFrameTime();
}

}  // namespace LobbyLogin
