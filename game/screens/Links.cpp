#include "game/screens/Links.h"

#include "engine/services/gui/GuiSet.h"
#include "engine/services/input/InputSystem.h"
#include "game/match/Session.h"
#include "game/screens/Backdrop.h"
#include "game/screens/BattleView.h"
#include "game/screens/SoundFx.h"
#include "game/screens/StatsScreen.h"
#include "game/screens/WaitRoom.h"
#include "game/world/Fx.h"

namespace Screens {

namespace {

class FromWorld final : public World::ScreenLink {
 public:
  int32_t LoadSound(const char* name, float distance, uint8_t positional) override {
    return SoundFx::Load(name, distance, positional);
  }
  void FreeSound(int32_t slot) override { SoundFx::Free(slot); }
  void PlaySound(int32_t slot, int32_t volume, const Math::Vector3* position) override {
    SoundFx::Play(slot, volume, 0, position);
  }
  bool KeyDown(int32_t scanCode) override {
    const Input::InputSystem* in = Input::InputSystem::Get();
    return in != nullptr && in->KeyDown(scanCode) != 0;
  }
};

class FromMatch final : public Match::ScreenLink {
 public:
  // The receive callback only asks; the wait room starts the match on its next frame.
  void StartRequested(uint32_t seed) override {
    if (WaitRoom::TheWaitRoom != nullptr) WaitRoom::TheWaitRoom->RequestStart(seed);
    else Match::StartRequestTaken();
  }
  void CatchUpArrived() override {
    if (WaitRoom::TheWaitRoom != nullptr) WaitRoom::TheWaitRoom->RequestReplayStart();
  }
  void MatchStarting() override { Backdrop::FreeTextures(); }
  // The wait room sleeps through the match, unless a playback asked to keep it.
  void MatchStarted(int32_t localTeam) override {
    if (Match::ReplayPlayback != 2 && WaitRoom::TheWaitRoom != nullptr && !WaitRoom::TheWaitRoom->IsSleeping())
      WaitRoom::TheWaitRoom->Sleep(-1);
    RenderGameThread::OnMatchStarted();
    // The HUD's second style wears the local team's colour, lightened halfway to white.
    if (GUI::theGuiSet != nullptr) {
      const GameFx::Colour c = GameFx::TeamColour(localTeam);
      GUI::theGuiSet->SetColour(1, (1.0f + c.r) / 2.0f, (1.0f + c.g) / 2.0f, (1.0f + c.b) / 2.0f, 0.7f, 1, 7);
    }
  }
  void TurnCompleted() override { RenderGameThread::OnTurnCompleted(); }
  void ReplayTurnSimulated() override {}
  // The match end that follows wakes the statistics screen.
  void LastTurnPlayed() override {}
  // The rewards are paid as the match ends, whatever thread ends it, with the squads it had;
  // the statistics screen itself wakes on the main thread.
  void MatchEnded(bool statistics) override {
    if (statistics) {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Stats::RewardPass();
    }
    RenderGameThread::OnMatchEnded(statistics);
  }
};

}  // namespace

World::ScreenLink& WorldLink() {
  static FromWorld link;
  return link;
}

Match::ScreenLink& MatchLink() {
  static FromMatch link;
  return link;
}

}  // namespace Screens
