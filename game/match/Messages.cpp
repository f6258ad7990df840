// The senders of the match's messages that are not the turn's, and the chat lines.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/Console.h"
#include "engine/core/PlainText.h"
#include "engine/core/Window.h"
#include "game/lobby/LobbyReports.h"
#include "game/match/Blackboard.h"
#include "game/match/MatchWorld.h"
#include "game/match/RelaysInternal.h"
#include "game/match/SessionInternal.h"
#include "game/world/Fx.h"
#include "game/world/WorldTables.h"

namespace Match {

ChatLine ChatLines[kChatLines];

using namespace Internal;

namespace {
void SendBoard(uint8_t type, const BlackboardMessage& m) {
  const Bytes b = type == kBlackboardStroke ? BuildStroke(m) : BuildErase(m);
  // A player of no team draws on a team board of its own, which nobody shares.
  if (m.teamOnly != 0 && !Blackboard::HasTeamBoard(LocalTeam)) return;
  Kernel::MutexLock players(PlayerDataLock());
  if (NetworkMode != 2) {
    SendAll(b);
    return;
  }
  if (m.teamOnly != 0) KeepTeamDrawing(LocalTeam, type, m);
  for (int32_t i = 1; i < PlayerCount; ++i)
    if (m.teamOnly == 0 || PlayerTable[i].team == LocalTeam) SendOne(int32_t(PlayerTable[i].networkId), b);
}
}  // namespace

void SendBlackboardStroke(uint8_t teamOnly, const Math::Vector3& from, const Math::Vector3& to) {
  SendBoard(kBlackboardStroke, {teamOnly, from, to});
}

void SendBlackboardErase(uint8_t teamOnly, const Math::Vector3& point) {
  SendBoard(kBlackboardErase, {teamOnly, point, {}});
}

void SendSquadEdit() {
  Kernel::MutexLock players(PlayerDataLock());
  const int32_t squad = Player(LocalPlayer).squad;
  if (squad == 255 || squad >= Mission::SquadCount) return;
  const Mission::SquadRecord& q = Mission::Squads[squad];
  SquadEdit m;
  m.squad = uint8_t(squad);
  m.team = uint8_t(q.team);
  m.shipCount = uint8_t(q.shipCount > 5 ? 5 : q.shipCount);
  for (int k = 0; k < m.shipCount; ++k) {
    m.offsets[k][0] = q.offsets[k][0];
    m.offsets[k][1] = q.offsets[k][1];
    std::copy_n(q.designNames[k], 32, m.names[k]);
  }
  SendAll(BuildSquadEdit(m));
}

void SendMap(int32_t to) {
  if (NetworkModeNow() != 2) return;
  std::vector<uint8_t> payload;
  {
    Kernel::MutexLock players(PlayerDataLock());
    payload = BuildWorldBlock();
  }
  if (payload.size() > kWorldBlockCapacity) return;
  size_t at = 0;
  do {
    MissionChunk c;
    const size_t len = std::min(payload.size() - at, size_t(kMissionChunkBytes));
    c.flags = uint8_t((at == 0 ? 2 : 0) | (at + len >= payload.size() ? 1 : 0));
    c.data.assign(payload.begin() + long(at), payload.begin() + long(at + len));
    const Bytes b = BuildMissionChunk(c);
    if (to == 0) SendAll(b);
    else SendOne(to, b);
    at += len;
  } while (at < payload.size());
}

void SendSettings(int32_t to) {
  const Bytes b = BuildSettings(SettingsNow());
  if (to == -1) SendAll(b);
  else SendOne(to, b);
}

void SendNotReady() {
  SendAll(BuildPlayerByte(kNotReady, LocalPlayer));
  Kernel::MutexLock players(PlayerDataLock());
  if (LocalPlayer >= 0) WaitFlags[LocalPlayer] = 0;
}

void SendReturnedToWaitRoom() {
  SendAll(BuildPlayerByte(kBackInWaitRoom, LocalPlayer));
  Kernel::MutexLock players(PlayerDataLock());
  if (LocalPlayer >= 0) WaitFlags[LocalPlayer] = 3;
}

void ToggleReady() {
  if (LocalPlayer < 0) return;
  if (WaitFlagOf(LocalPlayer) != 1) {
    // The squad's edit before the ready: a host may start the match as soon as every player
    // is ready, and takes no edit after that.
    SendSquadEdit();
    SendAll(BuildWord(kReady, uint32_t(LocalPlayer)));
    {
      Kernel::MutexLock players(PlayerDataLock());
      WaitFlags[LocalPlayer] = 1;
    }
  } else {
    SendNotReady();
  }
}

void SendSquadChoice(int32_t squad) {
  SquadChoice m;
  m.player = LocalPlayer;
  m.squad = squad;
  if (NetworkModeNow() == 2) {
    // The host's own choice is decided here, as the host decides every other's: refused when
    // another player holds the squad. The picker has taken it into the host's own record
    // already, and that is no reason to keep it from the clients.
    Kernel::MutexLock players(PlayerDataLock());
    if (LocalPlayer < 0 || LocalPlayer >= kComputer) return;
    if (squad != -1)
      for (int32_t i = 0; i < PlayerCount && i < kComputer; ++i)
        if (i != LocalPlayer && PlayerTable[i].squad == uint8_t(squad)) return;
    PlayerTable[LocalPlayer].squad = uint8_t(squad);
  }
  SendAll(BuildSquadChoice(m));
}

void SendChat(const char* text) {
  // A command for the lobby server, not a line for the match.
  if (text != nullptr && text[0] == '/') {
    Lobby::ReportChatCommand(text);
    return;
  }
  ChatMessage m;
  m.player = LocalPlayer;
  m.text = text;
  SendAll(BuildChat(m));
  Kernel::MutexLock players(PlayerDataLock());
  ShowChatLine(LocalPlayer, text, 1, 1, 1);
}

void SendEndMatch() {
  if (NetworkModeNow() == 2) SendAll(BuildTypeOnly(kEndOfMatch));
}

void ShowChatLine(int32_t player, const char* text, float r, float g, float b) {
  Kernel::MutexLock players(PlayerDataLock());
  std::string shown = text != nullptr ? text : "";
  bool team = false;
  if (shown.compare(0, 3, "\\t ") == 0) {
    team = true;
    shown.erase(0, 3);
    if (player >= 0 && Player(player).team != Player(LocalPlayer).team) return;
  }
  // No more than a chat message carries (the sender's own line too), and the line holds it
  // whole after the sender's name.
  if (shown.size() > size_t(kChatTextBytes - 1)) shown.resize(kChatTextBytes - 1);
  if (player >= 0) shown = std::string(Player(player).name) + " : " + shown;
  // One line, whatever a peer put in it.
  shown = Core::PlainText(std::move(shown));
  for (int32_t i = kChatLines - 1; i > 0; --i) ChatLines[i] = ChatLines[i - 1];
  ChatLine& line = ChatLines[0];
  line = ChatLine();
  std::strncpy(line.text, shown.c_str(), sizeof line.text - 1);
  line.r = r;
  line.g = g;
  line.b = b;
  line.time = Window::SharedRunningSeconds();  // network threads add lines too
  // A team line is drawn in the colour of the sender's squad's team.
  if (team && player >= 0) {
    const uint8_t squad = Player(player).squad;
    if (squad != 255 && squad < Mission::SquadCount) {
      const GameFx::Colour c = GameFx::TeamColour(Mission::Squads[squad].team);
      line.r = c.r;
      line.g = c.g;
      line.b = c.b;
    }
  }
  Console::Printf("%s\n", line.text);
}

}  // namespace Match
