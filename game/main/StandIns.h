#pragma once
// Stand-ins for the subsystems that start-up calls but that are not built yet: each keeps
// the name its owner will give it and does the least that lets start-up run its steps in
// order. The owning subsystem replaces each one; delete the stand-in when it lands.
#include <cstdint>

#include "engine/core/Kernel.h"
#include "engine/core/Vector3.h"





// The long-lived screens: tasks that do nothing until their subsystems land.
class StandInScreen : public Kernel::Thread {
 public:
  StandInScreen(const char* name, int32_t priority, bool isProtected) : Kernel::Thread(name, priority, isProtected) {}
  void Run() override {}
};

namespace Manager { class BasicObj; }
class Ship;
namespace Items { struct ItemCode; }

// Hands the stand-ins above to the game world.
void InstallWorldStandIns();
