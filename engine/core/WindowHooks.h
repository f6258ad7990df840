#pragma once
// What the services above the core do for the window, which cannot see them: the input
// system's devices and messages, the GUI's tooltip drawer and file dialogs, and what the
// program keeps when it ends at once. Each program that
// opens the window installs every hook once at start-up; a program with nothing to do for one
// gives the do-nothing hook named for it, and start-up refuses to go on while one is empty.
// The core run alone (its own tests) does nothing where a hook is empty. Main thread only.
#include <string>
#include <vector>

#include "platform/Display.h"

namespace Window {

// Open (save false) and Save dialogs: the chosen file, or null when the user cancelled.
using FileDialogFn = const char* (*)(const char* title, const char* filter, bool save);

struct Hooks {
  // On activation: the input system re-acquires its devices.
  void (*reacquireInput)() = nullptr;
  // Every message the window does not handle itself (the input system's text and mouse events).
  void (*forwardMessage)(const Platform::DisplayEvent& message) = nullptr;
  // At engine start-up: the GUI's tooltip drawer.
  void (*createTooltipDrawer)() = nullptr;
  FileDialogFn fileDialog = nullptr;
  // When the program ends at once (its display lost, or an ordinary end that overran its
  // bound): what it keeps (a recording whole, its links closed). Off the main thread that
  // thread still runs somewhere, and only what is safe beside it is done.
  void (*endAbruptly)(bool onMainThread) = nullptr;
};

// The do-nothing hooks, for a program that has nothing to do in one.
void NoReacquire();
void NoForwarding(const Platform::DisplayEvent& message);
void NoTooltipDrawer();
const char* NoFileDialog(const char* title, const char* filter, bool save);
void NothingToKeep(bool onMainThread);

// The installation, whole: a hook left null is an empty slot.
void InstallHooks(const Hooks& hooks);
const Hooks& InstalledHooks();

// The names of the hooks nothing was installed in.
std::vector<std::string> EmptySlots();

}  // namespace Window
