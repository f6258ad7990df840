#pragma once
// The match protocol: the host's and the client's network callbacks, the senders, the turn
// protocol (moves, turn-finished, run turn), joining and leaving, match start and end. Its
// files: Transport.cpp (peer, sessions, watchdog), Stages.h (where each machine stands, and the
// table of its transitions), MessageReaders.cpp (how each message is read, on either side),
// HostTable.cpp and ClientTable.cpp (each side's entry, from the transport to the message's
// cell, and its table: what the host answers each player's message in each of its stages; what
// a client does with each message of its host in each of its stages, what its stage holds, and
// every verdict it gives its host), HostHandlers.cpp and ClientHandlers.cpp (the handlers the
// tables name), Messages.cpp (the senders),
// TurnProtocol.cpp, TurnWait.cpp (the turn's clocks and what is overdue by them),
// JoinLeave.cpp and MatchLife.cpp (match start and end), MatchReplay.cpp (a recording played
// back as a match), LobbyLinks.cpp (the match's player table and reports as the lobby sees them).
// What a room shares with the others is in its own header beside it (SessionInternal.h what
// every room uses; MessageTableInternal.h, HostTableInternal.h, TurnInternal.h,
// TurnWatchInternal.h, RelaysInternal.h, ChangesInternal.h, JoinLeaveInternal.h).
//
// Threads: the receive callbacks run on the transport's service thread. The transport's
// joined and left callbacks run under its own locks, so they only queue the event; it is
// handled, under the match locks, before the next message from the network or by the
// session's watchdog thread, which also sends the keep-alives and drops a peer that has
// been silent too long. The locks' order is engine/core/Mutex.h's; a send made under one of
// them goes out once the thread has released it.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/services/Network/LeftReason.h"
#include "game/world/PlayerTable.h"
#include "game/match/Protocol.h"

namespace Network {
class Network;
}

namespace Match {

constexpr int32_t kMaxSlots = 65;
constexpr int32_t kChatLines = 25;

// Under "PlayerData", like the table: the network thread changes both.
extern uint32_t WaitFlags[kPlayers] VQ_GUARDED_BY(PlayerDataLock());  // 0 not ready, 1 ready, 2 in a match, 3 back
extern int8_t NetIdToPlayer[kMaxSlots] VQ_GUARDED_BY(PlayerDataLock());
// A player's wait-room flag, read under "PlayerData" (0 for an index outside the table).
uint32_t WaitFlagOf(int32_t player);

// A line as shown: the sender's name, " : " and the longest text a chat message carries, whole.
constexpr int32_t kChatLineBytes = int32_t(sizeof PlayerRecord::name) - 1 + 3 + kChatTextBytes;
struct ChatLine {
  char text[kChatLineBytes] = {};
  float r = 1, g = 1, b = 1;
  double time = 0;
};
// The match's message list, under "PlayerData": the network thread adds lines.
extern ChatLine ChatLines[kChatLines] VQ_GUARDED_BY(PlayerDataLock());

// Roles. The session keeps the peer; a null peer ends the role. A host takes at most
// `playerLimit` players besides itself; one that cannot bind its ports hosts nothing, and
// says why as Network::Host does (`failure` as there).
bool HostSession(Network::Network* net, uint16_t port, int32_t playerLimit, std::string* failure = nullptr);
bool JoinSession(Network::Network* net, const char* address);
void EndSession();
// What a program that plays matches keeps when it ends at once (its window's abrupt-end hook):
// its recording whole, no record begun after; on the main thread also its links closed, so
// that the other machines see this one leave. Off it, the main thread may be ending the session
// itself: the links then close with the process, and so does the lobby's, whose end here would
// be told as a kick.
void EndAtOnce(bool onMainThread);
Network::Network* Peer();
// A client whose link to the host is up.
bool ConnectedToHost();
// Client: how its link to its host ended, in one line for the screen the player then looks at
// (the statistics screen): the host left, naming it, or the reason a drop, this machine's
// leaving, or its transport gave. Empty while the link is up; a new session clears it. Any
// thread.
std::string HostLinkEnd();
// Payload bytes this machine has sent in the match protocol, once per destination.
uint64_t BytesSent();
// Seconds a join into a running match waits for the joiner's game-data fingerprint, judged
// before its seat (3): a peer that has said none by then is seated without.
void SetFingerprintWait(double seconds);
// A client whose own end of the match came before its host's: the host pays every player's
// rewards at its end and reports them to the lobby for each by its connection's lobby id, so
// a client gone by then would lose its own. True from the client's end until the host's word
// that it is back in the wait room (sent once it has paid), the link to the host gone, or a
// minute passed. Leaving waits while it holds.
bool AwaitingHostsRewards();
// Waits on the calling thread while the above holds (the network's threads keep running),
// having said so on the console.
void WaitForHostsRewards();

// The transport's callbacks: the host's set, and the client's (connected and disconnected
// are its link to the host coming up and going). What another peer of this process takes is
// none of the session's (the callbacks are the process's). The message entries are their
// sides' tables' doorways (HostTable.cpp, ClientTable.cpp).
void OnHostPlayerJoined(int32_t slot, const char* name);
void OnHostPlayerLeft(int32_t slot, const Network::LeftReason& why);
void OnHostGameMessage(int32_t slot, const uint8_t* payload, int32_t length);
void OnClientConnected(int32_t slot, const char* name);
void OnClientDisconnected(int32_t slot, const Network::LeftReason& why);
void OnClientGameMessage(const uint8_t* payload, int32_t length);
// Each role's set installed with the transport: the host's at start-up, at the lobby login
// and when hosting; the client's when joining. The only places the match sets them.
void InstallHostCallbacks();
void InstallClientCallbacks();
// Runs queued joins and leaves (the service thread and the watchdog call it).
void HandleQueuedEvents();

// Senders.
void SendMove(int32_t squad, int32_t to);
void FinishTurn();
void SendTurnStart();
void StartTurn();
// The local player's plan handed over (the planning time ran out, ADVANCE, or a tool's
// player): in a networked match the move goes to all once per turn (phase 0 or 3, not while a
// client that has just caught up waits for the host's phase) and the turn starts when every
// move is in or the player is alone; in a solo match the turn starts; during playback the
// next recorded turn starts when `advance` allows it (the wait-for-Space mode is off or Space
// was pressed). True when a move was sent or a turn started. Takes "GamePhase".
bool HandOverPlan(bool advance = true);
void SendSquadEdit();
void SendMap(int32_t to);
void SendSettings(int32_t to);
void SendNotReady();
void SendReturnedToWaitRoom();
void ToggleReady();
void StartGameFromWaitRoom(uint32_t seed);
// Client, on the main thread: the start its host asked for (ScreenLink::StartRequested) taken
// up, by the game's wait room and the headless client alike: the match starts, planning its
// first turn, and the messages held behind the start are taken. Takes "GamePhase".
void TakeUpStart(uint32_t seed);
void SendSquadChoice(int32_t squad);
void SendChat(const char* text);
void SendEndMatch();
void StartRequestTaken();
// The local player's skill purchases, skill resets and equips, made during a live match. In a
// networked match each lands at the start of the turn of the player's next move, on every
// machine alike (the player's own included): until then the record and the ships stay as they
// are. Alone, each lands at once. False when
// the rule refuses (with the changes still waiting counted), for a reset without 750 money,
// for an item or a ship slot that an equip waiting already takes, and outside a live match.
// The item index is the place in the list as shown now; the slot is a component place (side
// times 10 plus place), an armory slot or an upgrade slot by the item's section.
bool BuySkillLevels(int32_t skill, int32_t levels);
bool ResetSkills();
bool SendEquipItem(uint32_t shipId, int32_t itemIndex, int32_t slot);
// Whether an equip waiting takes the item at that place, or a ship's slot of a section (1
// components, 2 missiles, 3 upgrades).
bool EquipWaits(int32_t itemIndex);
bool EquipWaitsAt(uint32_t shipId, int32_t section, int32_t slot);
// The component equips waiting for a ship: each will count one more installation on it.
int32_t ComponentEquipsWaitingOn(uint32_t shipId);
// Whether the local player's changes are taken now: a live match, not a replay, not decided
// (its closing turns are nobody's plan), with room for one more. The phase is the caller's to
// judge. Takes "GamePhase".
bool ChangesOpen();
// A player's record as the skill purchases and resets still waiting (for the player's move or
// for the turn's start) will leave it: the levels, the points and the money a click is judged
// by. The record itself when nothing waits; the neutral record outside the table. Takes
// "GamePhase", then "PlayerData".
PlayerRecord ProjectedRecord(int32_t player);
void SendBlackboardStroke(uint8_t teamOnly, const Math::Vector3& from, const Math::Vector3& to);
void SendBlackboardErase(uint8_t teamOnly, const Math::Vector3& point);
// The catch-up copy has been played (the client is live).
void CatchUpPlayed();
// True from the arrival of a catch-up copy until the host's turn phase has been taken up:
// until then the local player plans nothing (the phase message sends its move).
bool AwaitingTurnPhase();
// What this client's message table said of each message type in each stage of its session so
// far, one line each: "TYPE take|hold|hostile|drop STAGE".
std::vector<std::string> StagesMet();
// The events this machine's stages did not expect so far: one line for each of its machines
// (the client's, the host's) that met any, "COUNT LAST" (LAST the last one, as the console said it).
std::vector<std::string> UnexpectedEventsMet();

// Match start and end.
void StartMatch(uint32_t seed, uint8_t replay);
void EndMatch();
// A ship of the player was lost: in commander mode the player has one pilot less.
void AnnouncePilotsLost(int32_t player);

void ShowChatLine(int32_t player, const char* text, float r, float g, float b);
// Called by the turn engine at the start of a turn and after each simulated turn.
void OnTurnStarting();
void OnTurnSimulated();

// The squads of the mission that (team, slot) owns.
int32_t CountSquadsOf(int32_t team, int32_t teamSlot) VQ_REQUIRES(PlayerDataLock());

}  // namespace Match
