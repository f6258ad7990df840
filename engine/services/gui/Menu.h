#pragma once
#include <cstdint>

#include "engine/core/Kernel.h"
#include "engine/core/Vector3.h"

// A one-level pop-up menu at the mouse: fill the entry table (Clear, AddEntry per line),
// then Open. The menu task draws the entries every frame, calls the chosen entry's callback
// with its value and removes itself; a release of either mouse button anywhere closes it.
// While it is open the rest of the program sees no input. The entries must stay unchanged
// while the menu is open.
namespace GUI {
namespace Menu {

constexpr int32_t kMaxEntries = 20;
constexpr uint8_t kSuspendReason = 10;
constexpr float kWidth = 160.0f;

// Values are pointer-sized: callers pass object pointers.
using Callback = void (*)(intptr_t value);

struct Entry {
  char label[32] = {};
  Callback callback = nullptr;
  intptr_t value = 0;
};

void Clear();
// The new count; a full table refuses the entry (the count stays 20). Labels are cut to 31
// characters.
int32_t AddEntry(const char* label, Callback callback, intptr_t value);
int32_t Count();
void Open();

class DoMenu : public Kernel::Thread {
 public:
  static constexpr int32_t kPriority = 10;
  DoMenu();
  void Run() override;
  void OnExit() override;

 private:
  float age_ = 0.0f;
};

}  // namespace Menu
}  // namespace GUI
