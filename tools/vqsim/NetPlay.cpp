#include "tools/vqsim/NetPlay.h"

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "engine/core/Console.h"
#include "engine/core/EndRequest.h"
#include "engine/core/FileSys.h"
#include "engine/core/PlainText.h"
#include "engine/core/Window.h"
#include "engine/services/Network/Network.h"
#include "game/match/Blackboard.h"
#include "game/match/Links.h"
#include "game/match/MatchReplay.h"
#include "game/replays/Replay.h"
#include "game/match/Session.h"
#include "game/match/TurnWait.h"
#include "game/match/WaitNotice.h"
#include "game/world/GameThread.h"
#include "game/world/ObjectManager.h"
#include "game/world/Ship.h"
#include "game/world/Squads.h"
#include "game/world/WorldTables.h"
#include "platform/MessageBox.h"
#include "platform/SystemText.h"
#include "tools/vqsim/MoveGenerator.h"
#include "tools/vqsim/Solo.h"

namespace Sim {
namespace {

constexpr float kVersion = 0.56f;

TurnLine lineOf = nullptr;
// False in the solo mode, which prints its lines itself as its turns end.
bool networked = false;
std::mutex linesMutex;
struct Line {
  int32_t turn;
  std::string text;
  bool replayed;
};
std::deque<Line> lines;
int32_t lastPrinted = 0;
// The number of the last turn whose line was taken (queued, or printed by the solo mode).
int32_t lastTaken = 0;
// The decided match's last line in the solo mode, taken before the match end's own work.
std::string decidedLine;
// The generator's draws when this machine's match started, and the match's draws when its last
// line was taken: what a machine draws after its last turn (a shop refilled as the match's pay
// lands) is not the match's, and lands before the end line on one machine and after on another.
uint64_t drawsAtStart = 0;
uint64_t drawsAtLine = 0;
// The last turn played back, held until the next line: a catch-up's last turn is completed
// live too, with the joiner in the table, and the live line is the one the others print.
bool holding = false;
Line held;
int32_t linesPrinted = 0;
std::atomic<bool> startRequested{false};
std::atomic<uint32_t> startSeed{0};
std::atomic<bool> catchUp{false};

// The world is read here, at the moment the turn is complete, before any move of the next
// turn can reach it.
void QueueLine(bool replayed) {
  Kernel::MutexLock objects(Manager::ObjActionLock());
  const int32_t turn = Match::TurnCounter - 1;
  std::string text = lineOf(turn);
  std::lock_guard<std::mutex> hold(linesMutex);
  lastTaken = turn;
  drawsAtLine = MatchDraws();
  lines.push_back({turn, std::move(text), replayed});
}

// The decided match's last turn, with its closing turns: numbered after the last line taken
// (the closing turns are nobody's plan), and taken before the match end changes the world.
// The line is made outside the queue's lock, which the game's locks come before.
void TakeLastLine(bool solo) {
  Kernel::MutexLock objects(Manager::ObjActionLock());
  int32_t turn = 0;
  {
    std::lock_guard<std::mutex> hold(linesMutex);
    turn = ++lastTaken;
  }
  std::string text = lineOf(turn);
  std::lock_guard<std::mutex> hold(linesMutex);
  drawsAtLine = MatchDraws();
  if (solo) decidedLine = std::move(text);
  else lines.push_back({turn, std::move(text), false});
}

void Print(const Line& l) {
  if (l.turn <= lastPrinted) return;
  lastPrinted = l.turn;
  ++linesPrinted;
  std::printf("%s\n", l.text.c_str());
}

void Flush(bool last = false) {
  std::deque<Line> now;
  {
    std::lock_guard<std::mutex> hold(linesMutex);
    now.swap(lines);
  }
  for (const Line& l : now) {
    if (holding && held.turn < l.turn) Print(held);
    holding = false;
    if (l.replayed) {
      held = l;
      holding = true;
    } else {
      Print(l);
    }
  }
  if (last && holding) {
    Print(held);
    holding = false;
  }
  std::fflush(stdout);
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Told to end from outside: every wait and loop below ends at its next step, says nothing of
// its own failure, and the machine leaves its match as the game does at its end.
bool Ending() { return Core::EndRequestNoticed(); }

// Waits up to `seconds` (below 0: without a limit of its own) for the condition; the boxes the
// network threads raised meanwhile are said (logged, in a run without a person), and the work
// queued for the main loop is done, as the game's main loop does them. False also once told to
// end.
template <class F>
bool WaitFor(double seconds, F done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(int64_t(seconds * 1000));
  while (!done()) {
    if (Ending()) return false;
    Platform::ShowQueuedMessageBoxes();
    // What waits for the main loop's next pass (the host's wait room after a match) is taken.
    GameThread::DrainWakeQueue();
    if (seconds >= 0 && std::chrono::steady_clock::now() > until) return false;
    SleepMs(2);
  }
  return true;
}

// A client's link to its host has ended at the transport. The match takes the end first, as
// the game's main loop goes on meanwhile: what the host said of it (this player dropped, and
// why) is said before the session ends and forgets it.
bool HostGone() {
  const Network::Network* net = Match::Peer();
  if (net == nullptr || net->IsPlayerConnected(0)) return false;
  WaitFor(5.0, [] { return !Match::ConnectedToHost(); });
  return true;
}

// A new match numbers its turn lines from 1 again.
void NextMatchLines() {
  std::lock_guard<std::mutex> hold(linesMutex);
  lines.clear();
  lastPrinted = lastTaken = 0;
  drawsAtLine = 0;
  holding = false;
  linesPrinted = 0;
  decidedLine.clear();
}

// vqsim in the screens' place: the start request and the catch-up are taken up by the modes
// below, and each completed turn (live or played back) queues its line.
class Screens final : public Match::ScreenLink {
 public:
  void StartRequested(uint32_t seed) override {
    startSeed.store(seed);
    startRequested.store(true);
  }
  void CatchUpArrived() override { catchUp.store(true); }
  void MatchStarting() override { drawsAtStart = Game::DrawsSoFar() - Game::PlanningDraws; }
  void MatchStarted(int32_t) override {}
  void TurnCompleted() override {
    if (lineOf != nullptr && networked) QueueLine(false);
  }
  void ReplayTurnSimulated() override {
    if (lineOf != nullptr && networked) QueueLine(true);
  }
  void LastTurnPlayed() override {
    if (lineOf != nullptr) TakeLastLine(!networked);
  }
  void MatchEnded(bool) override {}
};

// The squad a player takes in the wait room: the player's own index among the squads a player
// may pick that follow no other squad (a linked squad goes with the one it follows). -1 when
// the map has too few: the match start then draws one for the player from those left.
// Called under "PlayerData", which guards the mission tables the host's world block fills.
int32_t SquadFor(int32_t player) VQ_REQUIRES(Match::PlayerDataLock()) {
  int32_t seen = 0;
  for (int32_t q = 0; q < Mission::SquadCount; ++q) {
    const Mission::SquadRecord& s = Mission::Squads[q];
    if (s.unpickable != 0 || s.linkedSquad != -1) continue;
    if (seen++ == player) return q;
  }
  return -1;
}

// The items a stocked player holds, each kind's rows in turn: plain items of the shipped game
// data that any ship takes (base indices).
constexpr int8_t kStockComponents[] = {6, 2, 12};  // Armour Plate, Ion Engine, Targeting Array
constexpr int8_t kStockMissiles[] = {1, 2, 3};     // Dart, Seeker, Torpedo
constexpr int8_t kStockUpgrades[] = {0, 5, 6};     // Afterburner, Gyro Stabiliser, Fire Control

// The local player's skill purchases and resets at moments 1 to 20 ms apart, through the
// game's own calls; the game decides whether each is allowed and when it lands. With `equips`,
// a player who holds items also fits them to its ships now and then, as drops on the ship
// display would.
class SkillClicks {
 public:
  SkillClicks(uint32_t seed, bool equips) : random_(seed), next_(std::chrono::steady_clock::now()), equips_(equips) {}
  void Run() {
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) return;
    next_ = now + std::chrono::milliseconds(1 + Below(20));
    if (equips_ && HoldsItems() && Below(4) == 0) return Equip();
    if (Below(6) == 0) Match::ResetSkills();
    else Match::BuySkillLevels(Below(Match::kSkills), 1 + Below(2));
  }

 private:
  int32_t Below(int32_t n) { return int32_t(random_() % uint32_t(n)); }

  static bool HoldsItems() {
    const Match::PlayerRecord r = Match::PlayerCopy(Match::LocalPlayer);
    return r.componentCount + r.missileCount + r.upgradeCount > 0;
  }

  // One item of the list as it is shown, to an empty slot of its kind on one of the player's
  // living ships; an item or a slot that already waits for an equip is not offered again.
  void Equip() {
    struct Place {
      uint32_t shipId;
      int32_t slot;
    };
    int32_t item = 0, section = 0;
    std::vector<Place> places;
    {
      Kernel::MutexLock objects(Manager::ObjActionLock());
      Kernel::MutexLock players(Match::PlayerDataLock());
      const int32_t me = Match::LocalPlayer;
      if (me < 0 || me >= Match::PlayerCount) return;
      const Match::PlayerRecord& r = Match::PlayerTable[me];
      const int32_t held = r.componentCount + r.missileCount + r.upgradeCount;
      if (held == 0) return;
      item = Below(held);
      section = item < r.componentCount ? 1 : (item - r.componentCount < r.missileCount ? 2 : 3);
      int32_t count = 0;
      Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
      for (int32_t i = 0; i < count; ++i) {
        const Ship* s = dynamic_cast<const Ship*>(list[i]);
        if (s == nullptr || s->IsDead() || s->GetTeam() != r.team || s->GetTeamSlot() != r.teamSlot) continue;
        for (int32_t slot = 0; slot < (section == 3 ? 5 : 40); ++slot) {
          const bool empty = section == 1   ? s->GetComponentItem(slot / 10, slot % 10).IsEmpty()
                             : section == 2 ? s->GetMissileSlot(slot).IsEmpty()
                                            : s->GetUpgradeItem(slot).IsEmpty();
          if (empty) places.push_back({s->GetId(), slot});
        }
      }
    }
    if (Match::EquipWaits(item)) return;
    std::erase_if(places, [&](const Place& p) { return Match::EquipWaitsAt(p.shipId, section, p.slot); });
    if (places.empty()) return;
    const Place& to = places[size_t(Below(int32_t(places.size())))];
    Match::SendEquipItem(to.shipId, item, to.slot);
  }

  std::mt19937 random_;
  std::chrono::steady_clock::time_point next_;
  bool equips_;
};

// --idle: the player's planning clock, kept as the battlefield view keeps its own. Each
// planning phase starts it at the limit of the player's ships (the first with the start
// countdown besides) and the time that passes runs it down; the plan is due when it has run
// out, or at once for a player without ships after the first turn. (A squad still to arrive
// gets no planning time of its own here: no map of the tests has one.)
class IdleClock {
 public:
  bool Due(int32_t turn, bool sandbox) {
    const auto now = std::chrono::steady_clock::now();
    const int32_t own = OwnShips();
    if (turn != turn_) {
      turn_ = turn;
      limit_ = own > 0 ? float(Match::PlanningSeconds(own)) : 0.0f;
      left_ = Match::PlanningClockAtStart(limit_ + (turn == 1 ? float(Match::TurnWaitFiguresNow().firstTurnExtra) : 0.0f));
      last_ = now;
    }
    left_ = Match::PlanningClockAfter(left_, limit_, std::chrono::duration<float>(now - last_).count(), sandbox);
    last_ = now;
    return left_ <= 0.0f || (own == 0 && turn != 1);
  }

 private:
  // The view's count: every ship of the player's team and slot, lost ones too.
  static int32_t OwnShips() {
    Kernel::MutexLock objects(Manager::ObjActionLock());
    int32_t own = 0, count = 0;
    Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
    for (int32_t i = 0; i < count; ++i) {
      const Ship* s = dynamic_cast<const Ship*>(list[i]);
      if (s != nullptr && s->GetTeam() == Match::LocalTeam && s->GetTeamSlot() == Match::LocalTeamSlot) ++own;
    }
    return own;
  }

  int32_t turn_ = -1;
  float limit_ = 0.0f, left_ = 0.0f;
  std::chrono::steady_clock::time_point last_;
};

// Every player's account as the host holds it, after the purse and the stock: the host's own
// table, and message 21 to every client.
void GiveAccounts(uint32_t purse, int32_t stock) {
  std::vector<Match::Bytes> accounts;
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    for (int32_t p = 0; p < Match::PlayerCount; ++p) {
      Match::PlayerRecord& r = Match::PlayerTable[p];
      r.experience = purse;
      r.money = purse;
      for (int32_t k = 0; k < stock; ++k) {
        r.AddComponent(Items::ItemCode(kStockComponents[size_t(k) % std::size(kStockComponents)]));
        r.AddMissile(Items::ItemCode(kStockMissiles[size_t(k) % std::size(kStockMissiles)]));
        r.AddUpgrade(Items::ItemCode(kStockUpgrades[size_t(k) % std::size(kStockUpgrades)]));
      }
      accounts.push_back(Match::BuildPlayerAccount(Match::AccountFrom(uint32_t(p), r)));
    }
  }
  if (Network::Network* net = Match::Peer())
    for (const Match::Bytes& b : accounts) net->SendToAll(b.data(), int32_t(b.size()));
}

// One frame of the kernel as far as the turn needs it.
void Frame(GameThread* game) {
  Platform::ShowQueuedMessageBoxes();
  GameThread::DrainWakeQueue();
  if (!game->IsSleeping()) {
    Window::frameSeconds = 0.1f;
    game->Run();
  }
}

// The common blackboard's strokes in use, oldest first (where its ring starts is no matter).
uint64_t BoardHash() {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](float v) {
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 4; ++i) h = (h ^ ((bits >> (8 * i)) & 0xFF)) * 1099511628211ull;
  };
  Kernel::MutexLock players(Match::PlayerDataLock());
  const Blackboard::Board& b = Blackboard::GlobalBoard();
  for (int32_t k = 0; k < Blackboard::kStrokes; ++k) {
    const Blackboard::Stroke& s = b.strokes[(b.next + k) % Blackboard::kStrokes];
    if (s.inUse == 0) continue;
    for (float v : {s.a.x, s.a.y, s.b.x, s.b.y}) mix(v);
  }
  return h;
}

// The turns are the lines printed, the last ones flushed here among them.
void PrintEnd(uint32_t stepsBefore) {
  Flush(true);
  const int32_t turns = linesPrinted;
  uint8_t bytes[Match::GameSettings::kBytes];
  Match::SettingsNow().Write(bytes);
  std::string settings;
  char two[3];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    settings += two;
  }
  std::printf("end turns=%d steps=%u draws=%" PRIu64 " winner=%s sent=%" PRIu64 " settings=%s board=%016" PRIx64 "\n",
              int(turns), Game::TotalSteps - stepsBefore, drawsAtLine, WinnerText(Game::WinnerTeam),
              Match::BytesSent(), settings.c_str(), BoardHash());
  std::fflush(stdout);
}

int RunReplay(const NetOptions& o, GameThread* game) {
  std::string error;
  const uint32_t stepsBefore = Game::TotalSteps;
  if (!Replay::StartPlayback(o.replay.c_str(), &error)) {
    std::fprintf(stderr, "vqsim: %s: %s\n", o.replay.c_str(), error.c_str());
    return 1;
  }
  if (const std::string& warning = Replay::PlaybackWarning(); !warning.empty()) {
    std::printf("warning %s\n", warning.c_str());
    std::fflush(stdout);
  }
  Replay::PlayTurn();
  while (Match::TurnCounter != -1 && !Ending()) {
    if (game->IsSleeping() && !game->IsWakeQueued()) Match::StartTurn();
    Frame(game);
    Flush();
  }
  Flush(true);
  if (!Ending()) PrintEnd(stepsBefore);
  return 0;
}

// --notice: a line each time the notice of whom the turn waits for changes on this machine.
class NoticeLines {
 public:
  void Look() {
    const Match::WaitingNotice n = Match::WaitingNoticeNow();
    const std::string text = n.players.empty() ? "none" : Match::WaitingNoticeText(n);
    if (text == shown_) return;
    shown_ = text;
    std::printf("notice %s\n", Platform::SystemText(text).c_str());
    std::fflush(stdout);
  }

 private:
  std::string shown_ = "none";
};

// The turns of a live match until it ends (or, on the host, until `turns` are complete).
int Play(const NetOptions& o, GameThread* game, bool host) {
  const uint32_t stepsBefore = Game::TotalSteps;
  Sim::MoveGenerator moves(o.seed * 2654435761u + uint32_t(Match::LocalPlayer));
  std::unique_ptr<SkillClicks> skills;
  if (o.skills) skills = std::make_unique<SkillClicks>(o.skillSeed, o.equips);
  int32_t plannedFor = -1;
  IdleClock clock;
  NoticeLines notice;
  const int32_t seatedAtStart = Match::PlayersInTable();
  while (true) {
    // A match that has ended here (its host's word may end it on the network thread) says so
    // before another frame takes up what the host's wait room has sent meanwhile: the end line
    // holds the wait room as this machine's own end of the match left it.
    if (Match::TurnCounter == -1) break;
    if (Ending()) {
      Flush(true);
      return 0;
    }
    Frame(game);
    Flush();
    if (o.notice) notice.Look();
    if (skills != nullptr) skills->Run();
    int32_t turnCounter = 0;
    uint8_t playback = 0;
    bool joinerSeated = false;
    {
      // A join is seated, its copy sent, under "GamePhase".
      Kernel::MutexLock phase(Match::GamePhaseLock());
      turnCounter = Match::TurnCounter;
      playback = Match::ReplayPlayback;
      joinerSeated = o.endAtJoin && Match::PlayersInTable() > seatedAtStart;
    }
    if (turnCounter == -1) break;
    // A catch-up copy is played to its end, as the game's battlefield plays it: the host's
    // messages after it (its line dropping this player among them) wait for it.
    if (!host && playback == 0 && HostGone()) {
      std::fprintf(stderr, "vqsim: the host is gone\n");
      break;
    }
    // Its last turn started (the game thread awake with no start queued; a turn's start counts
    // it) and not yet over.
    const bool lastTurnPlays = turnCounter == o.turns + 1 && !game->IsSleeping() && !game->IsWakeQueued();
    if (host && (linesPrinted >= o.turns || (o.endInTurn && lastTurnPlays) || joinerSeated)) {
      Match::SendEndMatch();
      Kernel::MutexLock phase(Match::GamePhaseLock());
      Match::EndMatch();
      break;
    }
    if (!game->IsSleeping()) continue;
    if (playback) {
      // The catch-up plays at once, turn after turn.
      if (!game->IsWakeQueued()) Match::StartTurn();
      continue;
    }
    {
      Kernel::MutexLock phase(Match::GamePhaseLock());
      const bool planning = Match::PlanningPhaseNow();
      // The host plans no turn past the last: without its move that turn never starts, so no
      // machine and no replay plays a turn the host will not print before it ends the match.
      const bool pastLast = host && Match::TurnCounter > o.turns;
      // An idle player's plan waits for its clock.
      const bool due = planning && !pastLast && plannedFor != Match::TurnCounter && Match::TurnCounter != -1 &&
                       !Match::AwaitingTurnPhase() &&
                       (!o.idle || clock.Due(Match::TurnCounter, !host && Match::SettingsNow().sandbox != 0));
      if (due) {
        plannedFor = Match::TurnCounter;
        if (!o.idle) {
          Kernel::MutexLock objects(Manager::ObjActionLock());
          if (Match::LocalTeam >= 0) moves.PlanTurn(Match::LocalTeam, Match::LocalTeamSlot);
        }
        // The game's own hand-over, as the battlefield view makes it.
        Match::HandOverPlan();
        continue;
      }
    }
    SleepMs(1);
  }
  PrintEnd(stepsBefore);
  return 0;
}

// Waits until every seated client has chosen its squad (when the map has one for it) and is
// ready.
bool AllReady(double seconds, int32_t players) {
  return WaitFor(seconds, [&] {
    Kernel::MutexLock hold(Match::PlayerDataLock());
    if (Match::PlayerCount < players) return false;
    for (int32_t p = 1; p < Match::PlayerCount; ++p)
      if (Match::WaitFlags[p] != 1 || (Match::PlayerTable[p].squad == 255 && SquadFor(p) != -1)) return false;
    return true;
  });
}

// The host's squad and the start.
void StartFromWaitRoom(uint32_t seed) {
  int32_t own = -1;
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    own = SquadFor(0);
  }
  Match::SendSquadChoice(own);
  Match::StartGameFromWaitRoom(seed);
}

// The host's wait room after a match, before match `number`: the map for the players seated
// now and the settings go out at once (a client still playing its match's last turn takes
// them after it), then the host is ready and waits for its players.
bool HostWaitRoom(const NetOptions& o, GameThread* game, int32_t number) {
  game->SetSeed(o.seed + uint32_t(number - 1));
  std::string error;
  if (!LoadMap(o.nextMissionGiven ? o.nextMission : o.mission, Match::PlayersInTable(), o.ships, &error)) {
    std::fprintf(stderr, "vqsim: %s\n", error.c_str());
    return false;
  }
  Match::SendMap(0);
  Match::SendSettings(-1);
  Match::ToggleReady();
  if (!AllReady(120.0, 1)) {
    if (!Ending()) std::fprintf(stderr, "vqsim: the players were not ready for match %d\n", int(number));
    return false;
  }
  NextMatchLines();
  StartFromWaitRoom(o.seed + uint32_t(number - 1));
  return true;
}

// A machine of a lobby's match logs in to the lobby first: its lobby id goes with its hello.
bool LogInToLobby(const NetOptions& o, Network::Network& net) {
  if (o.lobby.empty()) return true;
  InstallLobby();
  if (net.ConnectToLobby("", o.lobby.c_str())) return true;
  std::fprintf(stderr, "vqsim: cannot log in to the lobby at %s\n", o.lobby.c_str());
  return false;
}

int RunHost(const NetOptions& o, GameThread* game) {
  Network::Network net(0, kVersion, o.name.empty() ? "Host" : o.name.c_str());
  if (!LogInToLobby(o, net)) return 1;
  // Said on its own lines: a tool without a window asks nobody to press OK.
  std::string failure;
  if (!Match::HostSession(&net, uint16_t(o.hostPort), Match::kComputer, &failure)) {
    if (!failure.empty()) std::fprintf(stderr, "vqsim: %s\n", failure.c_str());
    std::fprintf(stderr, "vqsim: cannot host on port %d\n", int(o.hostPort));
    return 1;
  }
  std::fprintf(stderr, "vqsim: hosting on port %u\n", unsigned(net.ListenPort()));
  // The map, drawn from the seeded generator: a mission file, or the default map with one
  // squad per player. It is sent to every client as it joins, before its squad choice.
  game->SetSeed(o.seed);
  std::string error;
  if (!LoadMap(o.mission, o.players, o.ships, &error)) {
    std::fprintf(stderr, "vqsim: %s\n", error.c_str());
    Match::EndSession();
    return 1;
  }
  // The wait room: every client has chosen its squad and is ready.
  if (!AllReady(120.0, o.players)) {
    if (!Ending()) std::fprintf(stderr, "vqsim: the clients did not all come\n");
    Match::EndSession();
    return 1;
  }
  if (o.purse > 0 || o.stock > 0) GiveAccounts(o.purse, o.stock);
  StartFromWaitRoom(o.seed);
  int status = Play(o, game, true);
  for (int32_t number = 2; number <= o.matches && status == 0 && !Ending(); ++number)
    status = HostWaitRoom(o, game, number) ? Play(o, game, true) : 1;
  // The connections close once the clients have played their match out (a decided one's
  // closing turns need no host) and left, having seen its end; one that hangs is not waited
  // for long.
  WaitFor(60.0, [] {
    Kernel::MutexLock players(Match::PlayerDataLock());
    return Match::PlayerCount <= 1;
  });
  Match::EndSession();
  return status;
}

// A client's wait room: the squad of the player's own index, ready, then the host's start.
bool ReadyAndStarted(Network::Network& net) {
  int32_t squad = -1;
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    squad = SquadFor(Match::LocalPlayer);
  }
  startRequested.store(false);
  Match::SendSquadChoice(squad);
  if (squad != -1)
    WaitFor(30.0, [&] {
      Kernel::MutexLock players(Match::PlayerDataLock());
      return Match::PlayerTable[Match::LocalPlayer].squad != 255 || !net.IsPlayerConnected(0);
    });
  if (Ending()) return false;
  Match::ToggleReady();
  WaitFor(120.0, [&] { return startRequested.load() || !net.IsPlayerConnected(0); });
  if (!startRequested.load()) {
    if (!Ending())
      std::fprintf(stderr, HostGone() ? "vqsim: the host closed the connection\n" : "vqsim: the match did not start\n");
    return false;
  }
  Match::TakeUpStart(startSeed.load());
  return true;
}

int RunJoin(const NetOptions& o, GameThread* game) {
  std::random_device device;
  char name[19];
  if (o.name.empty()) std::snprintf(name, sizeof name, "Player%08x", unsigned(device()));
  else std::snprintf(name, sizeof name, "%s", o.name.c_str());
  Network::Network net(0, kVersion, name);
  Network::Network::SetHandshakeWaits(10000, 10000);
  if (!LogInToLobby(o, net)) return 1;
  if (!Match::JoinSession(&net, o.join.c_str())) {
    std::fprintf(stderr, "vqsim: cannot join %s\n", o.join.c_str());
    return 1;
  }
  // As long as the game waits for its place: until the host seats it, ends the link, or keeps
  // it waiting past the match's bound (the session then leaves the host, which ends the link).
  bool closed = false;
  const bool placed = WaitFor(-1.0, [&] {
    if (catchUp.load()) return true;
    // A host that refuses the join ends the connection.
    if (!net.IsPlayerConnected(0)) return closed = true;
    Kernel::MutexLock players(Match::PlayerDataLock());
    // The host's table has the name as plain text.
    return Match::LocalPlayer >= 0 && Match::LocalPlayer < Match::PlayerCount &&
           Match::PlayerTable[Match::LocalPlayer].name == Core::PlainText(name);
  });
  if (!placed && !closed) {
    Match::EndSession();
    return 1;
  }
  if (closed) {
    std::fprintf(stderr, "vqsim: the host closed the connection\n");
    // The link's end, queued before the transport says it is down, carries the host's reason
    // for the refusal: it is taken, as the game's main loop would take it, before the session
    // ends and forgets it.
    Match::HandleQueuedEvents();
    Match::EndSession();
    return 1;
  }
  if (catchUp.load()) {
    // A running match: play the host's copy of it, then go on live.
    std::string error;
    if (!Replay::StartCatchUp(&error)) {
      std::fprintf(stderr, "vqsim: the catch-up copy was refused: %s\n", error.c_str());
      Match::EndSession();
      return 1;
    }
    Replay::PlayTurn();
    Match::CatchUpPlayed();
  } else {
    if (!ReadyAndStarted(net)) {
      Match::EndSession();
      return 1;
    }
  }
  int status = Play(o, game, false);
  for (int32_t number = 2; number <= o.matches && status == 0 && !Ending(); ++number) {
    // The host's wait room: its map and settings come before its ready.
    const bool back = WaitFor(120.0, [&] {
      Kernel::MutexLock phase(Match::GamePhaseLock());
      return (Match::TurnCounter == -1 && Match::WaitFlagOf(0) == 1) || !net.IsPlayerConnected(0);
    });
    if (Ending()) break;
    if (!back || !net.IsPlayerConnected(0)) {
      if (!HostGone()) std::fprintf(stderr, "vqsim: the host did not open match %d\n", int(number));
      else std::fprintf(stderr, "vqsim: the host is gone\n");
      status = 1;
      break;
    }
    NextMatchLines();
    status = ReadyAndStarted(net) ? Play(o, game, false) : 1;
  }
  Match::EndSession();
  return status;
}

}  // namespace

Match::ScreenLink& ScreensLink() {
  static Screens screens;
  return screens;
}

void SetTurnLine(TurnLine line) { lineOf = line; }

void PrintSoloTurn(int32_t turn) {
  std::string line;
  {
    std::lock_guard<std::mutex> hold(linesMutex);
    line.swap(decidedLine);
    if (line.empty()) lastTaken = turn;
  }
  std::printf("%s\n", line.empty() ? lineOf(turn).c_str() : line.c_str());
}

uint64_t MatchDraws() { return Game::DrawsSoFar() - Game::PlanningDraws - drawsAtStart; }

int RunNetworked(const NetOptions& o, GameThread* game) {
  networked = true;
  // Boxes the network threads raise are said by this thread, as by the game's main loop.
  Platform::SetMainThread();
  // The files a networked run keeps, cleared of what runs killed while saving left.
  for (const char* kept : {"Console.txt", Replay::kTempFile, Replay::kCatchUpFile}) FileSys::RemoveStaleReplacements(kept);
  Console::CreateConsole();
  if (Console::theConsole != nullptr) Console::theConsole->StartLog(true, "Console.txt", 1, true);
  int status = 0;
  if (!o.replay.empty()) status = RunReplay(o, game);
  else if (o.hostPort >= 0) status = RunHost(o, game);
  else status = RunJoin(o, game);
  if (o.stages) {
    for (const std::string& line : Match::StagesMet()) std::printf("stage %s\n", line.c_str());
    for (const std::string& line : Match::UnexpectedEventsMet()) std::printf("unexpected %s\n", line.c_str());
  }
  std::fflush(stdout);
  Platform::ShowQueuedMessageBoxes();
  // A request that came as the run ended is said in the log too.
  Ending();
  Console::DestroyConsole();
  return status;
}

}  // namespace Sim
