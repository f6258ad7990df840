/*
 * Decides whether a game event may be reported to the lobby server, builds its message and passes
 * it on. Reports take one of two paths: some are sent at once by the caller, while rewards and
 * kills are queued under a mutex and go out when ReportSender runs. The gates differ by event and
 * draw on the connection, sandbox mode, replay playback, whether the lobby room is awake and the
 * network mode.
 */
#include "game/lobby/LobbyReports.h"

#include <mutex>
#include <utility>
#include <vector>

#include "engine/core/Console.h"
#include "engine/services/Network/Network.h"
#include "game/lobby/FileUpdates.h"
#include "game/lobby/LobbyClient.h"
#include "game/lobby/LobbyMessage.h"
#include "game/lobby/LobbyWorld.h"
#include "game/world/PlayerTable.h"
#include "game/world/Items.h"
#include "game/world/Stats.h"

namespace Lobby {

bool LobbyActive() {
  const Network::Network* net = Network::Network::Instance();
  return net != nullptr && net->ServerOpen();
}

// Cast to unsigned, the -1 would read 0xFFFFFFFF in a message, but SendIfActive drops messages
// when there is no network.
int32_t OwnLobbyId() {
  const Network::Network* net = Network::Network::Instance();
  return net != nullptr ? net->PlayerId() : -1;
}

int32_t PeerLobbyId(int32_t connection) {
  const Network::Network* net = Network::Network::Instance();
  return net != nullptr ? net->SlotPlayerId(connection) : -1;
}

namespace {
void SendIfActive(const Bytes& message) {
  if (LobbyActive()) Send(message);
}
bool Commander() { return Match::SettingsNow().commander != 0; }

bool RoomAwake() {
  return ToGame().LobbyRoomAwake();
}

// The shop in the lobby room always reports; a match only for its own connected player.
bool ItemReportAllowed(int32_t lobbyId) {
  // An awake room passes at once, before the id, the connection, sandbox mode and playback are
  // looked at.
  if (RoomAwake()) return true;
  return lobbyId == OwnLobbyId() && LobbyActive() && !Match::SettingsNow().sandbox && Match::ReplayPlayback == 0;
}
}  // namespace

void ReportPlayerInGame(int32_t lobbyId) { SendIfActive(MakePlayerInGame(uint32_t(lobbyId))); }

void ReportPresence(const char* name, bool inLobby) { SendIfActive(MakePresence(name, inLobby)); }

void ReportSkillsBought(int32_t skill, int32_t levels) {
  if (Match::SettingsNow().sandbox) return;
  SendIfActive(MakeSkillsBought(uint32_t(OwnLobbyId()), uint8_t(skill), uint8_t(levels), Commander()));
}

void ReportSkillsReset() {
  if (Match::SettingsNow().sandbox) return;
  SendIfActive(MakeSkillsReset(uint32_t(OwnLobbyId()), Commander()));
}

// Looks up the item and hands it to the four-argument overload, which applies the gate. The three
// counts add up to the list's length, so a place at or past it has no item to report.
void ReportItemRemoved(int32_t lobbyId, int32_t place, int32_t value) {
  const Match::PlayerRecord me = Match::PlayerCopy(Match::LocalPlayer);
  const int32_t total = me.componentCount + me.missileCount + me.upgradeCount;
  if (place < 0 || place >= total || place >= Match::kItemPlaces) return;
  ItemCode item{};
  for (size_t b = 0; b < item.size(); ++b) item[b] = me.items[place].b[b];
  ReportItemRemoved(lobbyId, uint8_t(place), item, value);
}

void ReportChatCommand(const char* text) { SendIfActive(MakeChat(uint32_t(OwnLobbyId()), text)); }

void ReportMatchEnded(int32_t lobbyId) { SendIfActive(MakeMatchEnded(uint32_t(lobbyId))); }

void ReportPilotLost(int32_t lobbyId) { SendIfActive(MakePilotLost(uint32_t(lobbyId))); }

void ReportMatchResults(const uint8_t present[8]) {
  // The connection is checked once here, which is why the loop can call Send directly.
  if (Match::SettingsNow().sandbox || !LobbyActive()) return;
  int32_t teams = 0;
  for (int t = 0; t < 8; ++t) teams += present[t] != 0 ? 1 : 0;
  const int32_t players = Match::PlayersInTable();
  for (int32_t p = 0; p < players && p < Match::kComputer; ++p) {
    const Match::PlayerRecord r = Match::PlayerCopy(p);
    if (r.squad == 255 || !Stats::EnemyShipsRemain(p)) continue;
    // The range check keeps the team from indexing outside the array. With teams 0 and 2 present,
    // their players get neither flag and the others get lost; with team 0 alone, its players get
    // won; with no team present, nobody gets either.
    const bool mine = r.team >= 0 && r.team < 8 && present[r.team] != 0;
    const int32_t id = p == Match::LocalPlayer ? OwnLobbyId() : PeerLobbyId(int32_t(r.networkId));
    Send(MakeMatchResult(uint32_t(id), uint8_t(Stats::CountKillsByPlayer(p)), uint8_t(Stats::CountLossesOfPlayer(p)),
                         mine && teams == 1, !mine && teams > 0, Commander()));
  }
}

void ReportItemGained(int32_t lobbyId, uint8_t kind, const ItemCode& item, int32_t value) {
  if (!ItemReportAllowed(lobbyId)) return;
  Send(MakeItemGained(uint32_t(lobbyId), kind, item, ToFileUpdates().GameDataChecksum(), value, Commander()));
}

void ReportItemRemoved(int32_t lobbyId, uint8_t place, const ItemCode& item, int32_t value) {
  if (!ItemReportAllowed(lobbyId)) return;
  Send(MakeItemRemoved(uint32_t(lobbyId), place, item, ToFileUpdates().GameDataChecksum(), value, Commander()));
}

void ReportLobbyValue(int32_t lobbyId, uint8_t place) {
  // Unlike for the item reports, an awake room is not enough: the id and the connection must fit
  // too.
  if (!RoomAwake() || lobbyId != OwnLobbyId() || !LobbyActive()) return;
  Send(MakeTransfer(uint32_t(lobbyId), place));
}

void RequestOwnRecord() { Send(MakeOwnRecordRequest(OwnName().c_str())); }

namespace {

// Reports decided under the game's locks, in the order they were made.
std::mutex& OutboxMutex() {  // a leaf
  // Allocated once and not deleted, as is the queue, so both outlive static destruction and a late
  // report still finds them.
  static std::mutex* m = new std::mutex();
  return *m;
}
std::vector<Bytes>& Outbox() {
  static std::vector<Bytes>* queue = new std::vector<Bytes>();
  return *queue;
}

void Queue(Bytes message) {
  // Nothing but the append happens under this lock, so a caller that holds game locks waits
  // briefly and takes no further lock inside it.
  std::lock_guard<std::mutex> lock(OutboxMutex());
  Outbox().push_back(std::move(message));
}

// What a match may report: outside sandbox mode and replay playback, and in a match only
// from the host.
bool MatchReportAllowed() {
  if (!LobbyActive() || Match::SettingsNow().sandbox || Match::ReplayPlayback != 0) return false;
  // The awake room passes in any network mode; otherwise the mode must be 2, so the other machines
  // in a match stay silent.
  return RoomAwake() || Match::NetworkModeNow() == 2;
}

}  // namespace

// A negative id, such as the -1 from PeerLobbyId without a network, is dropped. A money change of
// -50 travels as 0xFFFFFFCE.
void ReportRewards(int32_t lobbyId, int32_t money, int32_t experience) {
  if (lobbyId < 0 || !MatchReportAllowed()) return;
  // The amounts travel as the bit patterns of the signed gains.
  if (money != 0) Queue(MakeMoneyGained(uint32_t(lobbyId), uint32_t(money), Commander()));
  if (experience != 0) Queue(MakeExperienceGained(uint32_t(lobbyId), uint32_t(experience), Commander()));
}

void ReportKill(uint8_t killerDesign, uint8_t victimDesign) {
  if (!MatchReportAllowed()) return;
  Queue(MakeKill(killerDesign, victimDesign));
}

// Swaps the queue out under the lock and sends after releasing it, so Queue is not held up by
// sending. The order is kept, and a report queued meanwhile waits for the next call.
void SendQueuedReports() {
  std::vector<Bytes> due;
  {
    std::lock_guard<std::mutex> lock(OutboxMutex());
    due.swap(Outbox());
  }
  for (const Bytes& message : due) Send(message);
}

ReportSender::ReportSender() : Kernel::Thread("LobbyReports", 1, false) {}

// Drains the queue once and returns, with no loop of its own; repetition is left to whoever runs
// the task.
void ReportSender::Run() { SendQueuedReports(); }

}  // namespace Lobby
