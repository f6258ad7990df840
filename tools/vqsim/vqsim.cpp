// vqsim: the real turn engine without a window or sound.
//
//   vqsim [--players N] [--ships K] [--turns T] [--seed S] [--mission FILE] [--hash-every-step]
//
// Output, one line per turn and a last line; later versions only add key=value fields at
// the end of a line:
//   turn N hash H ships=S upgrades=U pickups=P kills=K damage=D
//        (living ships, upgrades still held, pick-ups, ships destroyed and damage dealt so far)
//   step N.K hash H            (with --hash-every-step)
//   end turns=N steps=S draws=D
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/FileSys.h"
#include "engine/core/TrigTables.h"
#include "engine/core/Window.h"
#include "game/match/PlayerTable.h"
#include "game/world/GameData.h"
#include "game/world/Collision.h"
#include "game/world/GameThread.h"
#include "game/world/LocalMatch.h"
#include "game/world/Removal.h"
#include "game/world/Ship.h"
#include "game/world/Stats.h"
#include "game/world/Upgrade.h"
#include "game/world/WorldHash.h"
#include "tools/vqsim/MoveGenerator.h"

namespace {

struct Options {
  int32_t players = 2;
  int32_t ships = 3;
  int32_t turns = 10;
  uint32_t seed = 1;
  std::string mission;
  bool everyStep = false;
};

int32_t turnNumber = 0;

void PrintStep() {
  std::printf("step %d.%d hash %016" PRIx64 "\n", int(turnNumber), int(Game::StepsThisTurn), World::StateHash());
}

bool ParseInt(const char* text, long lo, long hi, long* out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

int Usage(const char* problem) {
  std::fprintf(stderr, "vqsim: %s\nusage: vqsim [--players 2-8] [--ships 1-5] [--turns T] [--seed S] "
                       "[--mission FILE] [--hash-every-step]\n", problem);
  return 2;
}

bool LoadData() {
  // The game folder's data, or the build's when run from elsewhere.
  const char* candidates[] = {"GameData.dat", VQ_GAME_DIR "/GameData.dat"};
  for (const char* name : candidates) {
    FileSys::File file;
    if (!file.Open(name, FileSys::File::kRead, false)) continue;
    std::vector<uint8_t> bytes(file.GetSize());
    bytes.resize(bytes.empty() ? 0 : file.ReadAll(bytes.data()));
    std::string error;
    if (Game::LoadGameDataBytes(bytes, &error)) return true;
    std::fprintf(stderr, "vqsim: %s: %s\n", name, error.c_str());
    return false;
  }
  std::fprintf(stderr, "vqsim: GameData.dat not found\n");
  return false;
}

struct Census {
  int32_t ships = 0;
  int32_t upgradesHeld = 0;
  int32_t pickups = 0;
};

Census Count() {
  Census c;
  int32_t count = 0;
  Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
  for (int32_t i = 0; i < count; ++i) {
    if (const Ship* s = dynamic_cast<const Ship*>(list[i])) {
      if (s->IsDead()) continue;
      ++c.ships;
      for (int u = 0; u < 5; ++u) c.upgradesHeld += s->GetUpgradeItem(u).IsEmpty() ? 0 : 1;
    } else if (dynamic_cast<const Upgrade*>(list[i]) != nullptr) {
      ++c.pickups;
    }
  }
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    long v = 0;
    auto value = [&](long lo, long hi) { return i + 1 < argc && ParseInt(argv[++i], lo, hi, &v); };
    if (a == "--players") {
      if (!value(2, 8)) return Usage("--players takes 2 to 8");
      o.players = int32_t(v);
    } else if (a == "--ships") {
      if (!value(1, 5)) return Usage("--ships takes 1 to 5");
      o.ships = int32_t(v);
    } else if (a == "--turns") {
      if (!value(0, 1000000)) return Usage("--turns takes a count");
      o.turns = int32_t(v);
    } else if (a == "--seed") {
      if (!value(0, 4294967295L)) return Usage("--seed takes 0 to 4294967295");
      o.seed = uint32_t(v);
    } else if (a == "--mission") {
      if (i + 1 >= argc) return Usage("--mission takes a file");
      o.mission = argv[++i];
    } else if (a == "--hash-every-step") {
      o.everyStep = true;
    } else {
      return Usage(("unknown option " + a).c_str());
    }
  }
  if (!o.mission.empty()) {
    std::fprintf(stderr, "vqsim: missions do not load yet\n");
    return 1;
  }

  Math::BuildTrigTables();
  if (!LoadData()) return 1;
  Match::InitPlayerTable();
  if (!World::ConfigureObjectManager(&Game::OnCollision, &Game::OnObjectRemoved)) {
    std::fprintf(stderr, "vqsim: the physics world could not be made\n");
    return 1;
  }
  GameThread* game = new GameThread();
  Game::TheGameThread = game;
  game->Sleep(-1);
  if (o.everyStep) game->stepObserver = &PrintStep;
  World::StartLocalMatch(o.players, o.ships, o.seed);
  Sim::MoveGenerator moves(o.seed);

  int32_t played = 0;
  const uint32_t stepsBefore = Game::TotalSteps;
  for (; played < o.turns && Match::TurnCounter != -1; ++played) {
    turnNumber = played + 1;
    moves.PlanTurn();
    game->Wake();
    // Frames of 0.1 s: five steps each at the default frame rate.
    for (int frame = 0; frame < 100000 && !game->IsSleeping(); ++frame) {
      Window::frameSeconds = 0.1f;
      game->Run();
    }
    const Census c = Count();
    std::printf("turn %d hash %016" PRIx64 " ships=%d upgrades=%d pickups=%d kills=%d damage=%lld\n", int(turnNumber),
                World::StateHash(), int(c.ships), int(c.upgradesHeld), int(c.pickups), int(Stats::CountAllKills()),
                static_cast<long long>(Game::DamageDealt));
  }
  std::printf("end turns=%d steps=%u draws=%" PRIu64 " winner=%d\n", int(played), Game::TotalSteps - stepsBefore,
              Game::DrawsSoFar(), int(Game::WinnerTeam));
  Manager::TheObjectManager.Shutdown();
  return 0;
}
