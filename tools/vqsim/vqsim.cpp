// vqsim: the real turn engine without a window or sound.
//
//   vqsim [--players N] [--ships K] [--turns T] [--seed S]
//         [--mission FILE|RANDOM_MAP_STUFF|SURVIVAL_MAP_STUFF] [--hash-every-step] [--ai|--passive] [--console]
//         [--difficulty D]
//   vqsim --host PORT --players N [--seed S] [--ships K] [--turns T] [--purse N] [--stock N]
//         [--skills S [--equips]] [--matches M [--next-mission FILE]] [--end-in-turn] [--end-at-join]
//         [--idle] [--stages]
//   vqsim --join 127.0.0.1:PORT [--turns T] [--skills S [--equips]] [--matches M] [--idle] [--stages]
//   vqsim --replay FILE
//   (--host and --join also take [--lobby 127.0.0.1:PORT] [--name NAME])
//   (--host and --join also take [--planning-time BASE,PER_SHIP] [--wait-grace SECONDS]
//    [--sandbox-wait SECONDS] [--waiting-repeat SECONDS] [--notice])
//   (--host also takes [--chat-budget LINES,BURST] [--draw-budget STROKES,BURST])
//
// --host and --join play a match (or --matches M) through the real match protocol on loopback; every
// machine prints the same turn lines. --replay plays a recorded match back ("TempRep.rep" is
// written into the working folder of every machine of a match).
//
// --lobby A: the machine logs in to the lobby server at A first (as --name, its account there)
// and plays the lobby's match: the host reports each joiner to the server, and the account
// data the server sends lands in the match.
//
// --skills S: the machine's player buys skill levels and resets its skills at moments 1 to 20
// ms apart through the match, its choices drawn from seed S; with --equips it also fits the
// items it holds to its ships now and then. --purse N: the host gives every player N experience and N money before the
// match starts. --stock N: the host also gives every player N components, N missiles and N
// upgrades (N up to 40).
//
// --matches M: M matches one after another with the same host and its players (a late joiner
// counts the match it joined); each prints its turn lines, numbered from 1, and its end line.
// Between two, the host's wait room sends the map (the default one drawn again, from seed S
// plus the match's number less one, for the players seated then) and the settings, and the
// next match starts with that seed once every player has chosen its squad and is ready.
// --next-mission FILE (host): the matches after the first play FILE instead (as --mission takes
// it; an empty FILE: the default map).
//
// --planning-time BASE,PER_SHIP and --wait-grace SECONDS: the figures of the turn's wait (30,10
// and 30 by default): a player plans for BASE seconds and PER_SHIP more for each of its ships
// (vqsim's players hand their plans over at once), and the host drops a player whose move has
// not come within that and the grace (a joiner: its catch-up played besides), or whose
// turn-finished message has not come within a turn's play and the grace. A connection that
// says nothing at all for the grace and 6 s (three keep-alive periods) is dropped as lost.
// --sandbox-wait SECONDS (600 by default): where the planning clock is held (a mission with a
// script is a sandbox), the host drops a player whose move has not come within that.
// --waiting-repeat SECONDS (20 by default): while a turn waits for a player past its planning
// time, every machine's notice of whom it waits for lights up again this often (the host says
// it on the chat line once a wait).
//
// --notice (--host or --join): a line each time the machine's notice of whom the turn waits
// for changes ("notice none" once it is gone); the machine's own player is "you" in it.
//
// --chat-budget LINES,BURST and --draw-budget STROKES,BURST (host; 4,20 and 100,600 by
// default): what the host passes on of one player's chat lines and drawings, so many a second
// after a burst of so many (each player's link takes two players' worth in all).
//
// --idle: the player never plans and never presses ADVANCE; its planning clock, reckoned from
// the figures above as the battlefield view's is, hands its plan over when the time has run
// out. In a sandbox a client's clock stops at its limit: the turn waits until the host drops
// the player at the sandbox's bound (--sandbox-wait). A host's clock runs out there too, as
// nothing would hand its plan over otherwise.
//
// --end-in-turn (host): the host's player ends each match while its last turn plays (as ESC
// does in the game), not once that turn is complete: the host prints a line fewer, and its
// clients take the end in the middle of the turn's steps.
//
// --end-at-join (host): the host's player ends the match as soon as the host has seated a
// joiner in it, while the joiner's catch-up copy is on its way to it.
//
// --stages: after its last line, one line for each message type of its peers and stage of its
// session it met, with what its message table said of it ("stage TYPE take|hold|hostile|drop|refuse
// STAGE"; a host's table, in the host's own stages: "stage TYPE take|hold|refuse|verdict|drop
// STAGE"), then a line for each of its stage machines that met an event its stage did not
// expect ("unexpected COUNT LAST").
//
// --ai: no player holds a squad; the computer players plan every squad (the move generator
// is then unused), as in a solo match the player only watches.
//
// --passive (solo): the first player holds its squad and never plans (as a player who only
// presses ADVANCE: its ships fly on as the last turn left them and launch nothing); the computer
// players plan every other squad and learn from that player's ships, as in a solo match. Each
// turn line ends with own=K, the living ships of that player's squad.
//
// --difficulty D (solo): the match's difficulty setting, 0 (the strongest computer players,
// the game's own start) to 90 in steps of 10; 50 when not given.
//
// --console (solo): the match's console lines as they are printed, the chat lines a player
// reads among them ("Player 1 : captured the Red Pod!"), each as "console TEXT".
//
// Output, one line per turn and a last line; later versions only add key=value fields at
// the end of a line:
//   turn N hash H ships=S upgrades=U pickups=P kills=K damage=D [own=O]
//        (living ships, upgrades still held, pick-ups, ships destroyed and damage dealt so far;
//         O with --passive: the living ships of the passive player's squad)
//   step N.K hash H            (with --hash-every-step)
//   console TEXT               (with --console)
//   end turns=N steps=S draws=D winner=TEAM [sent=B settings=W board=H]
//        (D the game's random draws since the match started, up to its last turn line, the
//         computer players' planning left out; TEAM a team name, "draw" when no single team won, "none" when undecided;
//         B: payload bytes this machine sent in a networked match, once per destination;
//         W: the settings its wait room holds once the match has ended here, before anything
//         its host's wait room sends is taken, as the settings message's 12 bytes in hex;
//         H: the common blackboard's strokes in use, oldest first, as a hash)
//   notice TEXT                (with --notice: "Turn N is waiting for A, B." or "none")
//   warning TEXT               (--replay, before the first turn line: the recording was made by
//                               another version of the game's rules, in the words the game shows)
//   stage TYPE ACT STAGE       (with --stages, after the last end line: a message type, what
//                               the machine's table said of it, and the stage it met it in)
//   unexpected COUNT LAST      (with --stages, after those: the events a stage machine of this
//                               machine did not expect, how many and the last as said)
// A decided match's last turn line is the world as its closing turns left it, before the
// match end (every machine and the replay print that one).
//
// Told to end from outside (SIGHUP, SIGTERM, SIGINT), vqsim ends at its next step by the road the
// game takes: it says why on standard error and in its console's log ("Asked to terminate
// (SIGTERM): ending."), leaves its match (the other machines see it leave), keeps its recording
// whole, prints no end line, and ends with the status 128 + the signal.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "engine/core/EndRequest.h"
#include "engine/core/FileSys.h"
#include "engine/core/PlainText.h"
#include "engine/core/PrintTarget.h"
#include "engine/core/TrigTables.h"
#include "engine/core/Window.h"
#include "game/ai/AI.h"
#include "game/world/PlayerTable.h"
#include "game/world/GameData.h"
#include "game/world/Collision.h"
#include "game/world/GameThread.h"
#include "game/world/Links.h"
#include "game/world/LocalMatch.h"
#include "game/match/Session.h"
#include "game/match/TurnWait.h"
#include "game/world/MissionLoad.h"
#include "game/world/GameRandom.h"
#include "game/world/RandomMap.h"
#include "game/world/ScriptApi.h"
#include "platform/EndWatch.h"
#include "platform/Guest.h"
#include "platform/SystemText.h"
#include "script/Runtime.h"
#include "script/TextureCache.h"
#include "game/world/Removal.h"
#include "game/world/Ship.h"
#include "game/world/Stats.h"
#include "game/world/Upgrade.h"
#include "game/world/WorldHash.h"
#include "tools/vqsim/MoveGenerator.h"
#include "tools/vqsim/NetPlay.h"
#include "tools/vqsim/Solo.h"

namespace {

// Matches are played at difficulty 50 unless --difficulty says otherwise (the computer's
// strength, and the generated maps' strength of 100 - 50).
constexpr int32_t kDifficulty = 50;

struct Options {
  int32_t players = 2;
  int32_t ships = 3;
  int32_t turns = 10;
  uint32_t seed = 1;
  std::string mission;
  std::string nextMission;
  bool nextMissionGiven = false;
  bool everyStep = false;
  long hostPort = -1;
  std::string join;
  std::string replay;
  bool ai = false;
  bool passive = false;
  bool console = false;
  bool skills = false;
  uint32_t skillSeed = 0;
  uint32_t purse = 0;
  std::string lobby;
  std::string name;
  int32_t matches = 1;
  int32_t stock = 0;
  bool equips = false;
  bool idle = false;
  bool stages = false;
  bool notice = false;
  bool endInTurn = false;
  bool endAtJoin = false;
  int32_t difficulty = kDifficulty;
  bool difficultyGiven = false;
  Match::TurnWaitFigures wait;
};

int32_t turnNumber = 0;

// The game thread's step observer: its step holds the turn's locks.
void PrintStep() VQ_REQUIRES(Match::PlayerDataLock()) {
  std::printf("step %d.%d hash %016" PRIx64 "\n", int(turnNumber), int(Game::StepsThisTurn), World::StateHash());
}

bool ParseSeconds(const char* text, double lo, double hi, double* out, const char** rest) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || !(v >= lo && v <= hi)) return false;
  *out = v;
  *rest = end;
  return true;
}

// "A,B", each within lo to hi.
bool ParsePair(const char* text, double lo, double hi, double* a, double* b) {
  const char* rest = nullptr;
  double first = 0, second = 0;
  if (!ParseSeconds(text, lo, hi, &first, &rest) || *rest != ',') return false;
  if (!ParseSeconds(rest + 1, lo, hi, &second, &rest) || *rest != '\0') return false;
  *a = first;
  *b = second;
  return true;
}

bool ParseInt(const char* text, long lo, long hi, long* out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

constexpr const char kUsage[] =
    "usage: vqsim [--players 2-8] [--ships 1-5] [--turns T] [--seed S] "
    "[--mission FILE] [--hash-every-step] [--ai|--passive] [--console]\n"
    "             [--difficulty 0-90]\n"
    "       vqsim --host PORT --players N [--seed S] [--purse N] [--stock N] [--skills S [--equips]]\n"
    "             [--matches M [--next-mission FILE]] [--end-in-turn] [--end-at-join] [--idle] [--stages]\n"
    "       vqsim --join 127.0.0.1:PORT [--skills S [--equips]] [--matches M] [--idle] [--stages]\n"
    "       vqsim --replay FILE\n"
    "       vqsim --help\n"
    "       (--host and --join also take [--lobby 127.0.0.1:PORT] [--name NAME]\n"
    "        [--planning-time BASE,PER_SHIP] [--wait-grace SECONDS] [--sandbox-wait SECONDS]\n"
    "        [--waiting-repeat SECONDS] [--notice])\n"
    "       (--host also takes [--chat-budget LINES,BURST] [--draw-budget STROKES,BURST])\n";

int Usage(const char* problem) {
  std::fprintf(stderr, "vqsim: %s\n%s", problem, kUsage);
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

// --console: the console's lines on standard output, between the turn lines they belong to.
class ConsoleLines final : public Console::PrintTarget {
 public:
  void Print(const char* text) override {
    std::string line;
    for (const char* c = text; *c != '\0'; ++c) {
      if (*c != '\n') {
        line += *c;
        continue;
      }
      Say(line);
      line.clear();
    }
    if (!line.empty()) Say(line);
  }

 private:
  // Plain and in UTF-8, as the game's console log has it.
  static void Say(const std::string& line) {
    std::printf("console %s\n", Platform::SystemText(Core::PlainText(line)).c_str());
  }
};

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

// --passive: the turn lines also count the living ships of the first player's squad.
bool passivePlayer = false;

int32_t PassiveSquadShips() {
  int32_t team = -1, slot = -1;
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    team = Match::PlayerTable[0].team;
    slot = Match::PlayerTable[0].teamSlot;
  }
  int32_t n = 0, count = 0;
  Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
  for (int32_t i = 0; i < count; ++i) {
    const Ship* s = Manager::As<Ship>(list[i]);
    if (s != nullptr && !s->IsDead() && s->GetTeam() == team && s->GetTeamSlot() == slot) ++n;
  }
  return n;
}

std::string TurnLine(int32_t turn) {
  const Census c = Count();
  uint64_t hash = 0;
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    hash = World::StateHash();
  }
  char line[200];
  std::snprintf(line, sizeof line, "turn %d hash %016" PRIx64 " ships=%d upgrades=%d pickups=%d kills=%d damage=%lld",
                int(turn), hash, int(c.ships), int(c.upgradesHeld), int(c.pickups),
                int(Stats::CountAllKills()), static_cast<long long>(Game::DamageDealt));
  if (passivePlayer) return std::string(line) + " own=" + std::to_string(PassiveSquadShips());
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  bool turnsGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    long v = 0;
    auto value = [&](long lo, long hi) { return i + 1 < argc && ParseInt(argv[++i], lo, hi, &v); };
    if (a == "--help" || a == "-h") {
      // Asked for, the usage is the answer: on standard output, and no failure.
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--players") {
      if (!value(2, 8)) return Usage("--players takes 2 to 8");
      o.players = int32_t(v);
    } else if (a == "--ships") {
      if (!value(1, 5)) return Usage("--ships takes 1 to 5");
      o.ships = int32_t(v);
    } else if (a == "--turns") {
      if (!value(0, 1000000)) return Usage("--turns takes a count");
      o.turns = int32_t(v);
      turnsGiven = true;
    } else if (a == "--seed") {
      if (!value(0, 4294967295L)) return Usage("--seed takes 0 to 4294967295");
      o.seed = uint32_t(v);
    } else if (a == "--mission") {
      if (i + 1 >= argc) return Usage("--mission takes a file");
      o.mission = argv[++i];
    } else if (a == "--next-mission") {
      if (i + 1 >= argc) return Usage("--next-mission takes a file (empty: the default map)");
      o.nextMission = argv[++i];
      o.nextMissionGiven = true;
    } else if (a == "--host") {
      if (!value(0, 65535)) return Usage("--host takes a port");
      o.hostPort = v;
    } else if (a == "--join") {
      if (i + 1 >= argc) return Usage("--join takes an address");
      o.join = argv[++i];
    } else if (a == "--replay") {
      if (i + 1 >= argc) return Usage("--replay takes a file");
      o.replay = argv[++i];
    } else if (a == "--hash-every-step") {
      o.everyStep = true;
    } else if (a == "--ai") {
      o.ai = true;
    } else if (a == "--difficulty") {
      if (!value(0, 90) || v % 10 != 0) return Usage("--difficulty takes 0, 10, ... 90");
      o.difficulty = int32_t(v);
      o.difficultyGiven = true;
    } else if (a == "--passive") {
      o.passive = true;
    } else if (a == "--console") {
      o.console = true;
    } else if (a == "--skills") {
      if (!value(0, 4294967295L)) return Usage("--skills takes a seed");
      o.skills = true;
      o.skillSeed = uint32_t(v);
    } else if (a == "--planning-time") {
      if (i + 1 >= argc || !ParsePair(argv[++i], 0.0, 3600.0, &o.wait.planningBase, &o.wait.planningPerShip))
        return Usage("--planning-time takes BASE,PER_SHIP seconds (0 to 3600 each)");
    } else if (a == "--chat-budget") {
      if (i + 1 >= argc || !ParsePair(argv[++i], 0.001, 1e6, &o.wait.chatPerSecond, &o.wait.chatBurst))
        return Usage("--chat-budget takes LINES,BURST (each above 0)");
    } else if (a == "--draw-budget") {
      if (i + 1 >= argc || !ParsePair(argv[++i], 0.001, 1e6, &o.wait.drawPerSecond, &o.wait.drawBurst))
        return Usage("--draw-budget takes STROKES,BURST (each above 0)");
    } else if (a == "--wait-grace") {
      const char* rest = nullptr;
      if (i + 1 >= argc || !ParseSeconds(argv[++i], 0.1, 3600.0, &o.wait.grace, &rest) || *rest != '\0')
        return Usage("--wait-grace takes 0.1 to 3600 seconds");
    } else if (a == "--sandbox-wait") {
      const char* rest = nullptr;
      if (i + 1 >= argc || !ParseSeconds(argv[++i], 0.1, 3600.0, &o.wait.sandboxWait, &rest) || *rest != '\0')
        return Usage("--sandbox-wait takes 0.1 to 3600 seconds");
    } else if (a == "--waiting-repeat") {
      const char* rest = nullptr;
      if (i + 1 >= argc || !ParseSeconds(argv[++i], 0.1, 3600.0, &o.wait.waitingRepeat, &rest) || *rest != '\0')
        return Usage("--waiting-repeat takes 0.1 to 3600 seconds");
    } else if (a == "--purse") {
      if (!value(0, 1000000000L)) return Usage("--purse takes an amount");
      o.purse = uint32_t(v);
    } else if (a == "--lobby") {
      if (i + 1 >= argc) return Usage("--lobby takes an address");
      o.lobby = argv[++i];
    } else if (a == "--name") {
      // The transport's names are 18 characters.
      if (i + 1 >= argc || argv[i + 1][0] == '\0' || std::strlen(argv[i + 1]) > 18) return Usage("--name takes 1 to 18 characters");
      o.name = argv[++i];
    } else if (a == "--matches") {
      if (!value(1, 1000)) return Usage("--matches takes 1 to 1000");
      o.matches = int32_t(v);
    } else if (a == "--equips") {
      o.equips = true;
    } else if (a == "--idle") {
      o.idle = true;
    } else if (a == "--stages") {
      o.stages = true;
    } else if (a == "--end-in-turn") {
      o.endInTurn = true;
    } else if (a == "--end-at-join") {
      o.endAtJoin = true;
    } else if (a == "--notice") {
      o.notice = true;
    } else if (a == "--stock") {
      if (!value(0, 40)) return Usage("--stock takes 0 to 40");
      o.stock = int32_t(v);
    } else {
      return Usage(("unknown option " + a).c_str());
    }
  }
  if (o.console && (o.hostPort >= 0 || !o.join.empty() || !o.replay.empty()))
    return Usage("--console is for a solo run (a networked one keeps its console in Console.txt)");
  if (o.difficultyGiven && (o.hostPort >= 0 || !o.join.empty() || !o.replay.empty()))
    return Usage("--difficulty is for a solo run");
  if (o.passive && (o.ai || o.hostPort >= 0 || !o.join.empty() || !o.replay.empty()))
    return Usage("--passive is for a solo run without --ai");
  if (o.idle && o.join.empty() && o.hostPort < 0) return Usage("--idle is for a networked match (--host or --join)");
  if (o.stages && o.join.empty() && o.hostPort < 0) return Usage("--stages is for a networked match (--host or --join)");
  if (o.endInTurn && o.hostPort < 0) return Usage("--end-in-turn is for a host (--host)");
  if (o.endAtJoin && o.hostPort < 0) return Usage("--end-at-join is for a host (--host)");
  if (o.notice && o.join.empty() && o.hostPort < 0) return Usage("--notice is for a networked match (--host or --join)");
  Core::WatchForEndRequest();
  Match::SetTurnWaitFigures(o.wait);
  Sim::InstallLinks(o.ai || o.passive);
  Sim::SetTurnLine(&TurnLine);
  if (!World::StartupCheck("vqsim", Sim::EmptySlots())) return 1;
  Math::BuildTrigTables();
  if (!LoadData()) return 1;
  // Missions play with their scripts; without a window a script's ship pictures load nothing.
  // The guest lives to the end of the process, past the script objects in it.
  std::string guestError;
  static const std::unique_ptr<Platform::Guest> guest = Platform::Guest::Create(&guestError);
  if (guest) Script::CreateScriptObjects(*guest);
  else std::fprintf(stderr, "vqsim: mission scripts cannot run (%s); playing without them\n", guestError.c_str());
  Script::RegisterApi();
  Script::Textures().SetLoaders(nullptr, nullptr, nullptr);
  Match::InitPlayerTable();
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Settings.difficulty = float(o.difficulty);
  }
  // The computer players play at the match's difficulty, as the settings screen and a client's
  // settings message set it; left alone, they would plan at their own start of 0.
  World::ToComputers().SetDifficulty(float(o.difficulty));
  if (!World::ConfigureObjectManager(&Game::OnCollision, &Game::OnObjectRemoved)) {
    std::fprintf(stderr, "vqsim: the physics world could not be made\n");
    return 1;
  }
  GameThread* game = new GameThread();
  Game::TheGameThread = game;
  game->Sleep(-1);
  if (o.everyStep) game->stepObserver = &PrintStep;
  if (o.hostPort >= 0 || !o.join.empty() || !o.replay.empty()) {
    Sim::NetOptions n;
    n.hostPort = int32_t(o.hostPort);
    n.join = o.join;
    n.replay = o.replay;
    n.players = o.players;
    n.ships = o.ships;
    n.turns = o.turns;
    n.seed = o.seed;
    n.turnsGiven = turnsGiven;
    n.mission = o.mission;
    n.nextMission = o.nextMission;
    n.nextMissionGiven = o.nextMissionGiven;
    n.skills = o.skills;
    n.skillSeed = o.skillSeed;
    n.purse = o.purse;
    n.lobby = o.lobby;
    n.name = o.name;
    n.matches = o.matches;
    n.stock = o.stock;
    n.equips = o.equips;
    n.idle = o.idle;
    n.stages = o.stages;
    n.notice = o.notice;
    n.endInTurn = o.endInTurn;
    n.endAtJoin = o.endAtJoin;
    const int status = Sim::RunNetworked(n, game);
    Manager::TheObjectManager.Shutdown();
    return Core::EndRequestNoticed() ? Platform::EndExitStatus() : status;
  }
  if (o.ai || o.passive) AI::InitLaunchThreshold();
  passivePlayer = o.passive;
  static ConsoleLines consoleLines;
  if (o.console) Console::SetPrintTarget(&consoleLines);
  Sim::SoloOptions solo;
  solo.players = o.players;
  solo.ships = o.ships;
  solo.seed = o.seed;
  solo.mission = o.mission;
  std::string error;
  if (!Sim::StartSolo(solo, &error)) {
    std::fprintf(stderr, "vqsim: %s\n", error.c_str());
    return 1;
  }
  // Every squad is left to the computer players (the player only watches), or with --passive
  // every squad but the first player's.
  if (o.ai || o.passive) {
    Kernel::MutexLock players(Match::PlayerDataLock());
    for (int32_t p = o.passive ? 1 : 0; p < Match::PlayerCount; ++p) Match::PlayerTable[p].squad = 255;
  }
  // A match on one machine is played out to its end.
  Sim::MoveGenerator moves(o.seed, true);

  int32_t played = 0;
  const uint32_t stepsBefore = Game::TotalSteps;
  for (; played < o.turns && Match::TurnCounter != -1 && !Core::EndRequestNoticed(); ++played) {
    turnNumber = played + 1;
    if (!o.ai && !o.passive) moves.PlanTurn();
    Sim::PlayTurn();
    Sim::PrintSoloTurn(turnNumber);
  }
  if (Core::EndRequestNoticed()) {
    // Left as the game leaves a match it is told to end in: no end of its own.
    Manager::TheObjectManager.Shutdown();
    Console::SetPrintTarget(nullptr);
    return Platform::EndExitStatus();
  }
  std::printf("end turns=%d steps=%u draws=%" PRIu64 " winner=%s\n", int(played), Game::TotalSteps - stepsBefore,
              Sim::MatchDraws(), Sim::WinnerText(Game::WinnerTeam));
  // The match ends as the game ends one (a decided one has ended already).
  if (Match::TurnCounter != -1) {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Match::EndMatch();
  }
  Manager::TheObjectManager.Shutdown();
  Console::SetPrintTarget(nullptr);
  return 0;
}
