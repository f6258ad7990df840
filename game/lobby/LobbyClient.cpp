/*
 * Receives the lobby server's messages and the transport's connect and kick events, and passes
 * them on to the lobby tables, the game or the updater. OnLobbyMessage picks a branch by the first
 * byte; where a message has a Read function, nothing is applied unless that function accepts it,
 * and a refusal is counted and said once. The other direction is the small requests the screens
 * make, which leave through Send. The name and the list of refusals said are shared under
 * StateMutex, while the refusal count is atomic.
 */
#include "game/lobby/LobbyClient.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "engine/core/ByteStream.h"
#include "engine/core/Console.h"
#include "engine/core/ConsoleVar.h"
#include "engine/services/Network/Network.h"
#include "game/lobby/FileUpdates.h"
#include "game/lobby/LobbyTables.h"
#include "platform/Process.h"

namespace Lobby {

namespace {

// Match message 21: a player's account data relayed to the match.
constexpr uint8_t kMatchAccountData = 21;

// The mutex is allocated once and not deleted, so a thread still running while the program's
// statics are destroyed can lock it.
std::mutex& StateMutex() {
  static std::mutex* m = new std::mutex();
  return *m;
}
std::string ownName;    // under StateMutex
char lobbyAddress[64] = "127.0.0.1:16010";  // the console variable "lobbyaddress"
std::atomic<uint32_t> refused{0};
// The kinds of refusal said on this connection (the message's type and why): a server that
// repeats a lie fills no console.
std::set<std::pair<int, std::string>> refusalsSaid;  // under StateMutex

// Every refusal raises the count, but a pair of type and reason is printed only the first time on
// a connection. The lock is released before printing, so the console is not called with it held.
void Refused(int type, const std::string& why) {
  refused.fetch_add(1);
  {
    std::lock_guard<std::mutex> lock(StateMutex());
    if (!refusalsSaid.emplace(type, why).second) return;
  }
  Console::Printf("Lobby message %d refused: %s", type, why.c_str());
}

// Message 1: a player of this match (or this player) has new account data. It goes to the
// player table with the match's form of it, message 21 in the player's slot, which a host
// passes on to every machine of its match.
void OnAccountData(const uint8_t* m, size_t n) {
  // The message names its player by lobby number, while the player table works with slots, so the
  // number is first looked up among the connections and then compared with this player's own.
  AccountData data;
  std::string why;
  if (!ReadAccountData(m, n, &data, &why)) {
    Refused(kAccountData, why);
    return;
  }
  PlayerTableAccess* table = ToGame().PlayerTable();
  if (table == nullptr) return;
  int32_t slot = -1;
  Network::Network* net = Network::Network::Instance();
  if (net != nullptr) {
    const int32_t limit = net->PlayerLimit();
    for (int32_t connection = 1; connection <= limit; ++connection) {
      if (net->SlotPlayerId(connection) != int32_t(data.lobbyId)) continue;
      slot = table->SlotOfConnection(connection);
      // Only the first connection with this number counts; if the table has no slot for it, the
      // check for the local player below still runs.
      break;
    }
    // The test for zero or more matters because a lobby number of 0xFFFFFFFF becomes -1 in the
    // cast and would equal a negative player id.
    if (slot < 0 && net->PlayerId() >= 0 && net->PlayerId() == int32_t(data.lobbyId)) slot = table->LocalSlot();
  }
  // An account of somebody outside this match is dropped silently and not counted as a refusal.
  if (slot < 0) return;
  // The relay is the whole message with its first eight bytes rewritten: the type becomes 21,
  // three zeros follow, and the slot replaces the lobby number at offset 4. Everything from offset
  // 8 on stays as it came.
  std::vector<uint8_t> relay(m, m + n);
  Core::ByteWriter w(relay.data(), relay.size());
  w.u8(kMatchAccountData);
  w.zeros(3);
  w.i32(slot);
  // Only the copy for the current mode goes into the table, but the relay still carries both.
  const Profile& profile = table->CommanderMode() ? data.commander : data.normal;
  if (const char* refusal = table->TakeAccount(slot, profile, data.pilots, std::move(relay))) Refused(kAccountData, refusal);
}

void OnChat(const uint8_t* m, size_t n) {
  std::string text;
  std::string why;
  if (!ReadChat(m, n, &text, &why)) {
    Refused(kChat, why);
    return;
  }
  GameAccess& g = ToGame();
  // Chat goes to the lobby's chat list while a screen of the lobby is up, otherwise into the
  // in-game message list in white.
  if (g.LobbyRoomAwake() || g.SuggestionsOpen()) AddChatLine(text);
  else g.ShowGameMessage(text.c_str(), 1.0f, 1.0f, 1.0f);
}

}  // namespace

void SendThroughPeer(const uint8_t* data, int32_t length) {
  if (Network::Network* net = Network::Network::Instance()) net->SendToServer(data, length);
}

std::string OwnName() {
  std::lock_guard<std::mutex> lock(StateMutex());
  return ownName;
}

void OnConnected(int32_t, const char* name) {
  {
    std::lock_guard<std::mutex> lock(StateMutex());
    ownName = name != nullptr ? name : "";
    // A new connection starts with nothing said, so refusals already printed on an earlier one are
    // printed again.
    refusalsSaid.clear();
  }
  {
    // Opening the connection and setting the status happen under one hold of the tree lock, after
    // StateMutex has been released, so the two locks are not nested here.
    Kernel::MutexLock lock(TreeLocker());
    OnConnectionOpened();
    SetUpdateStatus(kCheckingForUpdates);
  }
  // The transport runs this with its locks held, and the update list sends under its own
  // lock: registering here would take the two in the order opposite to every other sender.
  // The main thread registers at its next frame instead.
  ToFileUpdates().Connected();
}

void OnKicked() {
  OnConnectionClosed();
  ToFileUpdates().ConnectionLost();
  ToGame().ShowGameMessage("Kicked from lobby", 1.0f, 0.0f, 0.0f);
}

void OnLobbyMessage(const uint8_t* m, int32_t length) {
  if (m == nullptr || length < 1) return;
  const size_t n = size_t(length);
  const int8_t type = int8_t(m[0]);
  std::string why;
  switch (type) {
    case kFileCheckStep:
      ToFileUpdates().CheckStep();
      break;
    case kBestCommanders: {
      BestCommanderEntry entries[kBestCommanderCount];
      if (!ReadBestCommanders(m, n, entries, &why)) {
        Refused(type, why);
        break;
      }
      ApplyBestCommanders(entries);
      break;
    }
    case kAccountData:
      OnAccountData(m, n);
      break;
    case kChat:
      OnChat(m, n);
      break;
    case kGamesList: {
      GamesList list;
      if (!ReadGamesList(m, n, &list, &why)) {
        Refused(type, why);
        break;
      }
      ApplyGamesList(list);
      break;
    }
    case kPresence: {
      std::string name;
      bool add = false;
      if (!ReadPresence(m, n, &name, &add, &why)) {
        Refused(type, why);
        break;
      }
      ApplyPresence(name, add);
      break;
    }
    case kUpToDate: {
      std::string name;
      if (!ReadUpToDate(m, n, &name, &why)) {
        Refused(type, why);
        break;
      }
      ToFileUpdates().UpToDate(name.c_str());
      break;
    }
    case kFile:
      // The updater answers only true or false, so a refused chunk is counted without a console
      // line.
      if (!ToFileUpdates().FileChunk(m, n)) refused.fetch_add(1);
      break;
    case kPlayerDetails: {
      PlayerDetails details;
      if (!ReadPlayerDetails(m, n, &details, &why)) {
        Refused(type, why);
        break;
      }
      // Only the status set by RequestPlayerInfo is cleared; any other update status stays as it
      // is.
      if (GetUpdateStatus() == kRetrievingInfo) SetUpdateStatus(kNotUpdating);
      ApplyPlayerDetails(details);
      break;
    }
    case kOwnRecord: {
      StockRecord record;
      if (!ReadOwnRecord(m, n, &record, &why)) {
        Refused(type, why);
        break;
      }
      ApplyOwnRecord(record, OwnName());
      break;
    }
    case kSuggestionList: {
      // This test comes before the parsing, so a list that arrives with the screen closed is
      // ignored, even a malformed one, and does not count as refused.
      if (!ToGame().SuggestionsOpen()) break;
      std::vector<SuggestionTitle> list;
      if (!ReadSuggestionList(m, n, &list, &why)) {
        Refused(type, why);
        break;
      }
      ToGame().AddPastSuggestions(list);
      break;
    }
    case kSuggestionText: {
      if (!ToGame().SuggestionsOpen()) break;
      std::string text;
      if (!ReadSuggestionText(m, n, &text, &why)) {
        Refused(type, why);
        break;
      }
      ToGame().ShowSuggestion(text);
      break;
    }
    default:
      break;  // not a message of the lobby: ignored
  }
}

void SelectGame(int32_t index) { SelectGameIndex(index); }
void RequestJoin(int32_t index) { SetJoinRequest(index); }

void RequestPlayerInfo(int32_t place) {
  const std::string name = PresenceName(place);
  if (name.empty()) return;
  // The status changes only when no update is shown, so asking for details does not hide an
  // update's progress.
  if (GetUpdateStatus() == kNotUpdating) SetUpdateStatus(kRetrievingInfo);
  Send(MakePlayerDetailsRequest(name.c_str()));
  SetDetailsName(name);
}

void RequestSuggestion(int32_t id) { Send(MakeSuggestionRequest(uint32_t(id))); }

void RegisterSettings(Console::Console& console) {
  console.RegisterVariable(lobbyAddress, Console::kStringVar, "lobbyaddress", int32_t(sizeof lobbyAddress));
}

// The environment variable wins over the console variable, and the port is appended to whichever
// was used if it has no colon.
std::string ServerAddress() {
  std::string address = Platform::Environment("VQ_LOBBY");
  if (address.empty()) {
    std::lock_guard<std::mutex> lock(StateMutex());
    address.assign(lobbyAddress, strnlen(lobbyAddress, sizeof lobbyAddress));
  }
  if (address.find(':') == std::string::npos) address += ":16010";
  return address;
}

bool Login(const char* name, const char* password) {
  Network::Network* net = Network::Network::Instance();
  if (net == nullptr) return false;
  // The peer is reset with the player's name before connecting, and without a network the login
  // fails at once.
  net->Reset(name);
  return net->ConnectToLobby(password, ServerAddress().c_str());
}

uint32_t RefusedMessages() { return refused.load(); }

}  // namespace Lobby
