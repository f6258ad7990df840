#pragma once
#include "engine/core/Kernel.h"

// The first screen: the GUI page "SplashScreen" over the front-end backdrop, until ten
// seconds have passed or the player clicks; then the main menu takes over.
class SplashScreen : public Kernel::Thread {
 public:
  static constexpr float kSeconds = 10.0f;
  SplashScreen();
  void Run() override;
  float SecondsLeft() const { return secondsLeft_; }

 private:
  float secondsLeft_ = kSeconds;
  bool shown_ = false;
};

// The game's own mouse cursor, drawn last in every pass (the system cursor stays hidden).
// It draws at the true mouse position even while input is suspended, and puts a running
// suspension back afterwards, which restarts its half-second timer: a suspension therefore
// lasts until its owner lifts it.
class ASDFSDFSDF : public Kernel::Thread {
 public:
  ASDFSDFSDF() : Kernel::Thread("ASDFSDFSDF", 0, false) {}
  bool Init() override;
  void Run() override;
  void OnExit() override {}
  uint32_t Texture() const { return texture_; }

 private:
  uint32_t texture_ = 0;
};
