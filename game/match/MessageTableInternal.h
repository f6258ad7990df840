#pragma once
// What both sides' tables share (ClientTable.cpp, HostTable.cpp, MessageReaders.cpp): a message
// as it came and as its reader left it, the client's entry and what its stage holds, its
// link's end, the handlers the tables' rows name (HostHandlers.cpp: the host's, and those alike
// on both sides; ClientHandlers.cpp: the client's), and the client's state its table's content
// tests judge by. Not for use outside game/match.
#include <cstdint>
#include <deque>
#include <string>
#include <variant>
#include <vector>

#include "game/match/Protocol.h"
#include "game/match/SessionInternal.h"

namespace Match::Internal {

// Client: what a stage that waits for its host (its seat, the catch-up copy, its own record,
// the turn's phase) has waited for past the stage's bound, the silences its host was forgiven
// added: the reason, or empty while nothing is overdue (and in every other stage: planning and
// a turn are the turn watch's, OverdueHost). Takes "GamePhase", "Obj_Action" and "PlayerData".
std::string StageOverdue(int64_t now);
// The stage's own bound (seconds; 0 for a stage without one).
double StageBoundSeconds();
// Client: its link to the host is up.
void LinkUp();
// What a client does with a message of its host in a stage: take it, hold it until the stage
// changes, take it as proof of a hostile host, drop it, refuse it (said, nothing changed), or
// leave the host with words: an honest host this machine cannot play with (another version of
// the rules, a mission that does not read here), which proves nothing against it.
enum class Act : uint8_t { kTake, kHold, kHostile, kDrop, kRefuse, kLeave };
constexpr uint32_t kActs = 6;
// What a side's entry meets before a message reaches its type's row, each answered by a row of
// that side's table (the doorway's): a message another peer of this process took (its session
// callbacks are the process's), one without a byte, one of no connection, one from a connection
// no seat of the table holds, one from a seat past the table. None of the first three can come
// from a peer of this session: those are answered without a word.
enum class Doorway : uint8_t { kForeign, kEmpty, kNoConnection, kNoSeat, kPastTheTable };
constexpr uint16_t kDoorways = 5;
// What a table's record keys a message by: its type, or a doorway's row past the types; the
// host's also keys the answers its join row gives a queued join.
constexpr uint16_t kTypes = 256;
constexpr uint16_t kJoinKey = kTypes + kDoorways;
constexpr uint16_t kMetKeys = kJoinKey + 1;
constexpr uint16_t DoorwayKey(Doorway d) { return uint16_t(kTypes + uint16_t(d)); }
// A record key as StagesMet says it: the type's number, or the doorway's (or the join's) one
// word.
std::string MetKeyName(uint16_t key);
// The (stage, type) pairs this client has met since its session started, each with what it
// did with the message (a test's witness that an honest host never meets a verdict); `type`
// is a doorway's key for what its entry answered.
struct Met {
  Stage stage;
  uint16_t type;
  Act act;
};
std::vector<Met> MetSoFar();
// The client's table (ClientTable.cpp, beside its transport's entry, OnClientGameMessage): a
// message of its host, under the session lock, taken to its cell: read once, answered once by
// its table in the stage it meets, or held, and recorded. What a
// stage holds is kept in order in one queue; RunHeldBack takes those the stage now takes. A
// transition releases them: at once where it can take the session lock, else on the
// watchdog's next look or with the next message.
void ClientTakeMessage(const uint8_t* payload, int32_t length);
void RunHeldBack();
// Some of its host's messages are held.
bool HoldsMessages();
// A playback has ended (on the main thread): the held-back messages are taken up at the start
// of the next pass, after whatever the end of the playback put back.
void PlaybackEnded();
// What no honest host sends: the client says so, takes nothing more from it and leaves the
// match. Under the session lock.
void LeaveHostileHost(const char* what);
// A host this machine cannot play with, though it proves nothing against it: the client says
// why (`words`, whole sentences) on the console, in a box and where the player looks once the
// match is over, takes nothing more from it and leaves, before any turn of a match of the
// host's is played here. Under the session lock.
void LeaveWithWords(const char* words);
// What both sides say when a host and a joining player play by other versions of the rules:
// one sentence naming both.
std::string OtherRulesWords(uint32_t hostsRules, uint32_t joinersRules);
// A host that keeps its match waiting past every player's time (its main loop hangs while its
// network thread answers, or it holds the turns back): the client says so and leaves it, as it
// leaves a hostile one. Under the session lock.
void LeaveStalledHost(const char* why);
// A host silent past its bound (`seconds`): the client says so, on the console and where the
// player looks once the match is over; the caller then ends the link, which ends the match as a
// lost link does.
void LeaveSilentHost(double seconds);
// This machine's player has lost all its pilots and its links are about to end: said where the
// player looks once the match is over.
void LeavingWithoutPilots();
// Client: the link to the host has ended, or never came up (`failure`, the transport's text;
// null when it came up). Before this player was seated that is the host's refusal of the
// join, said in a box: "Unable to connect!" with the host's reason on a second line (else the
// transport's text), unless the return of its game-data fingerprint has said it. After it,
// a drop the host said in its line naming this player is said in a box with that line (also
// when the connect failed on it); a link the host simply ended, on the screens (HostLinkEnd).
// Under the session lock.
void JoinEnded(const char* failure);
// The host's line that drops a player: the player's name, this, and why.
constexpr const char* kDropped = " was dropped: ";
// Why this machine's transport ended a link, as the sentence that follows kDropped; empty when
// it gave none (the peer closed it, or the game asked).
std::string DropWords(const Network::LeftReason& why);
// Client, under the session lock: this machine's own transport ended its link to the host (the
// host stopped taking its messages, and why); its line is said here and in the box of the
// link's end (JoinEnded).
void OwnLinkDropped(const std::string& why);
// The checksum word of the game-data file, as the update list computes it.
uint32_t Fingerprint();
// The messages' descriptions and the lengths each accepts (one without a reader: any).
struct RowLengths {
  uint8_t type;
  bool described;
  int32_t least;
  int32_t most;
};
std::vector<RowLengths> AcceptedLengths();
void ResetMessageState();

// What a reader leaves for the handlers.
struct WaitRoomFlag {
  int8_t player = 0;
  uint32_t flag = 0;  // as WaitFlags holds it: 0 not ready, 1 ready, 3 back in the wait room
};
// A player joined, and the bytes of the catch-up copy its host sends it (0: a wait room's join,
// or not said).
struct PlayerJoined {
  PlayerRecord record;
  uint32_t copyBytes = 0;
};
using Message = std::variant<std::monostate, MoveMessage, PlayerListMessage, PlayerJoined, uint32_t, int8_t, SquadChoice,
                             ChatMessage, WaitRoomFlag, PlayerLeftMessage, SquadEdit, EquipItem, MissionChunk, SettingsMessage,
                             Resync, PlayerAccount, SkillMessage, BlackboardMessage, CatchUpChunk,
                             FingerprintMessage>;

// A message as it came: on the host with the sender's connection and seat; on a client from
// the host (connection 0), in the stage it is judged in.
struct Received {
  uint8_t type = 0;
  const uint8_t* payload = nullptr;
  int32_t length = 0;
  bool onHost = false;
  int32_t slot = 0;
  int32_t sender = -1;
  Stage stage = Stage::kWaitRoom;
  // Client: it came behind messages of the host's next wait room that a stage holds.
  bool behindWaitRoom = false;
};

using Handler = void (*)(const Received& r, Message& m);

// Reads a message by its type's description (MessageReaders.cpp): its length, then its
// record's reader, into `out`. One that fails either is refused with the description's words
// (from r.slot) and changes nothing: false. What its contents ask of a side is its row's test.
bool ReadMessage(const Received& r, Message* out);
// A client met a message of that type in a stage and did this with it (the vqsim walk's
// record). Any thread.
void NoteMet(Stage s, uint16_t type, Act act);
void ForgetMet();

// ---- Alike on both sides (HostHandlers.cpp) ----
void OnChat(const Received& r, Message& m);
void OnWaitRoomFlag(const Received& r, Message& m);
void OnEquipItem(const Received& r, Message& m);
void OnSkill(const Received& r, Message& m);
void OnBlackboard(const Received& r, Message& m);
void OnGamePacket(const Received& r, Message& m);
void Ignore(const Received& r, Message& m);
// Message 12: the squad's team, ship count, ship words and names go into the squad table.
void StoreSquadEdit(const SquadEdit& m) VQ_REQUIRES(PlayerDataLock());

// ---- The host's own (HostHandlers.cpp) ----
void HostOnMove(const Received& r, Message& m);
void HostOnTurnFinished(const Received& r, Message& m);
void HostOnSquadChoice(const Received& r, Message& m);
void HostOnSquadEdit(const Received& r, Message& m);
void HostOnBackInWaitRoom(const Received& r, Message& m);
void HostOnFingerprint(const Received& r, Message& m);
void ResetSeats();

// ---- The client's own (ClientHandlers.cpp) ----
void ClientOnMove(const Received& r, Message& m);
void ClientOnTurnFinished(const Received& r, Message& m);
void ClientOnRunTurn(const Received& r, Message& m);
void ClientOnPlayerList(const Received& r, Message& m);
void ClientOnPlayerJoined(const Received& r, Message& m);
void ClientOnStartMatch(const Received& r, Message& m);
void ClientOnSquadChoice(const Received& r, Message& m);
void ClientOnPlayerLeft(const Received& r, Message& m);
void ClientOnSquadEdit(const Received& r, Message& m);
void ClientOnMissionChunk(const Received& r, Message& m);
void ClientOnSettings(const Received& r, Message& m);
void ClientOnResync(const Received& r, Message& m);
void ClientOnRemoveObject(const Received& r, Message& m);
void ClientOnEndOfMatch(const Received& r, Message& m);
void ClientOnPlayerAccount(const Received& r, Message& m);
void ClientOnFingerprint(const Received& r, Message& m);
void ClientOnCatchUpChunk(const Received& r, Message& m);
void ClientOnTurnPhase(const Received& r, Message& m);
// A keep-alive of the host's wait room, after its word that it is back there.
void ClientOnKeepAlive(const Received& r, Message& m);
// A line of the host's own (no player's): the reason it refuses this machine's join, or that
// it drops this machine's player. Under the session lock.
void KeepHostsLine(const std::string& text);
// The catch-up copy as far as it has come: its bytes, its header. Under the session lock.
size_t CopyBytesSoFar();
const std::vector<uint8_t>& CopyHeaderSoFar();
// A mission on its way from the host, and its bytes so far. Under the session lock.
bool MissionComing(size_t* bytes);
// Whether the mission, closed by its last chunk, reads as the world's tables: empty, or why
// not. Under the session lock; changes nothing.
std::string MissionReads(const MissionChunk& last);
// Room for a resync or a removal among those waiting for the main thread.
bool WorldChangesRoom();
// The session the client's queued work belongs to: one left from an ended session finds
// another number and does nothing.
uint32_t SessionNumber();

// ---- The client's held queue (ClientTable.cpp) ----
void ForgetHeld();

}  // namespace Match::Internal
