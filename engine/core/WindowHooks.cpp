/*
 * Holds one set of hooks for the whole program. InstallHooks copies the struct over the old one,
 * so a member left null drops any hook installed earlier.
 */
#include "engine/core/WindowHooks.h"

namespace Window {

namespace {
Hooks installed;
}

void NoReacquire() {}
void NoForwarding(const Platform::DisplayEvent&) {}
void NoTooltipDrawer() {}
const char* NoFileDialog(const char*, const char*, bool) { return nullptr; }
void NothingToKeep(bool) {}

void InstallHooks(const Hooks& hooks) { installed = hooks; }
const Hooks& InstalledHooks() { return installed; }

// Tests for null only, so a do-nothing hook counts as installed and its slot is not listed.
std::vector<std::string> EmptySlots() {
  std::vector<std::string> empty;
  if (installed.reacquireInput == nullptr) empty.emplace_back("window to input devices");
  if (installed.forwardMessage == nullptr) empty.emplace_back("window to input messages");
  if (installed.createTooltipDrawer == nullptr) empty.emplace_back("window to tooltip drawer");
  if (installed.fileDialog == nullptr) empty.emplace_back("window to file dialogs");
  if (installed.endAbruptly == nullptr) empty.emplace_back("window to abrupt end");
  return empty;
}

}  // namespace Window
