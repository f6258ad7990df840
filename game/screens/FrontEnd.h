#pragma once
// The front end: the main menu (the hub: solo, host, join, lobby, options, replays, quit),
// the options screen (the player's name) and the lobby login with its saved login. Each is a
// kernel task that draws one page of the GUI set over the backdrop and reacts to the name of
// the clicked element. Main thread only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Kernel.h"

namespace LobbyLogin {

constexpr uint16_t kGamePort = 20535;

class MenuScreenThread : public Kernel::Thread {
 public:
  MenuScreenThread();
  void Run() override;
  void OnWake() override;
};

namespace Options {
class OptionsThread : public Kernel::Thread {
 public:
  OptionsThread();
  ~OptionsThread() override;
  void Run() override;
  void OnWake() override;

 private:
  // LAN_NAME as it stood on the options page when BACK was clicked; by the time the
  // screen is deleted another page is current.
  char name_[24] = {};
  bool nameTaken_ = false;
};
}  // namespace Options

class ConnectScreen : public Kernel::Thread {
 public:
  ConnectScreen();
  void Run() override;

  uint8_t savePassword = 0;

 private:
  void LogIn();
};

// True for four decimal numbers 0-255 joined by dots, nothing else: the only addresses a
// direct game is joined by.
bool IsNumericAddress(const char* text);
// The address CONNECT hands the network: the typed text and ":20535" in 40 bytes; false when
// the text is not a numeric address (or does not fit).
bool MakeGameAddress(const char* typed, char (&out)[40]);

// "LoginData.dat": the name (20 bytes with its terminator), the save-password flag and,
// when the flag is set, the password (20 bytes, each masked by a function of its place).
constexpr const char* kLoginFile = "LoginData.dat";
constexpr size_t kLoginField = 20;
uint8_t PasswordMask(int32_t i);
std::vector<uint8_t> EncodeLogin(const char* name, uint8_t flag, const char* password);
struct SavedLogin {
  char name[kLoginField + 1] = {};  // always terminated, whatever the file holds
  bool hasFlag = false;  // false: the file ends after the name
  uint8_t flag = 0;
  char password[kLoginField + 1] = {};
};
// What a file's bytes hold; false when they do not even hold the name.
bool DecodeLogin(const uint8_t* data, size_t size, SavedLogin* out);
// Replaces the file whole, readable by its owner only; false with the reason when it cannot
// be written (the old file then stays as it was).
bool SaveLogin(const char* name, uint8_t flag, const char* password, std::string* reason = nullptr);
// The saved login the connect screen shows; false when there is no file or it does not even
// hold the name.
bool ReadSavedLogin(SavedLogin* out);

}  // namespace LobbyLogin
