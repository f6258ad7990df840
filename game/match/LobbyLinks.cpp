/*
 * Translates between the lobby client and the match. Accounts from the lobby are converted to the
 * match's types and handed to the player table's side, while rewards, kills, items and missing
 * pictures from the world go out as lobby reports or update offers. Players are numbered in three
 * ways here: table index, connection and lobby id. An index becomes a connection through the
 * record's networkId, and PeerLobbyId turns that into a lobby id.
 */
#include "game/match/LobbyLinks.h"

#include <algorithm>
#include <utility>

#include "game/lobby/LobbyReports.h"
#include "game/lobby/LobbyWorld.h"
#include "game/match/ChangesInternal.h"
#include "game/updater/UpdateList.h"
#include "game/world/PlayerTable.h"

namespace Lobby {

int32_t MatchPlayerTable::SlotOfConnection(int32_t connection) {
  Kernel::MutexLock lock(Match::PlayerDataLock());
  // The clamp keeps the search inside the player places whatever the count says; the place at
  // kComputer is never searched.
  const int32_t count = std::clamp(int32_t(Match::PlayerCount), 0, Match::kComputer);
  for (int32_t p = 0; p < count; ++p)
    if (Match::PlayerTable[p].networkId == uint32_t(connection)) return p;
  return -1;
}

int32_t MatchPlayerTable::LocalSlot() {
  Kernel::MutexLock lock(Match::PlayerDataLock());
  return Match::LocalPlayer;
}

bool MatchPlayerTable::CommanderMode() { return Match::IsCommanderMode(); }

const char* MatchPlayerTable::TakeAccount(int32_t slot, const Profile& profile, uint8_t pilots,
                                          std::vector<uint8_t> relay) {
  Match::PlayerAccount::Copy copy;
  copy.money = profile.money;
  copy.experience = profile.experience;
  // The smaller of the two sizes bounds the copy, so neither skill array is overrun if the
  // constants differ.
  std::copy(profile.skills, profile.skills + std::min<int>(kSkillCount, Match::kSkills), copy.skills);
  // The message's reader already refused negative counts and totals past the list.
  for (int k = 0; k < 3; ++k) copy.counts[k] = uint8_t(std::max<int8_t>(profile.counts[k], 0));
  for (int32_t i = 0; i < kItemPlaces; ++i) copy.items[i] = ToWorld(profile.items[i]);
  return Match::Internal::TakeLobbyAccount(slot, int8_t(pilots), copy, std::move(relay));
}

MatchPlayerTable& TheMatchPlayerTable() {
  // Never deleted, so no destructor runs at exit and late callers still find a live table.
  static MatchPlayerTable* table = new MatchPlayerTable();
  return *table;
}

void WorldReports::ReportExperience(int32_t player, int32_t amount) {
  if (player < 0 || player >= Match::kComputer) return;
  int32_t connection = 0;
  {
    // Only the connection number is read under "PlayerData"; the lock is released before the
    // report is made.
    Kernel::MutexLock players(Match::PlayerDataLock());
    connection = int32_t(Match::PlayerTable[player].networkId);
  }
  Lobby::ReportRewards(PeerLobbyId(connection), 0, amount);
}

// Unlike ReportExperience, this takes a connection number and not a table index, so no record is
// looked up.
void WorldReports::ReportRewards(uint32_t playerId, int32_t money, int32_t experience) {
  Lobby::ReportRewards(PeerLobbyId(int32_t(playerId)), money, experience);
}

void WorldReports::ShowLevelUp(int32_t player) {
  Kernel::MutexLock players(Match::PlayerDataLock());
  Match::ShowChatLine(player, "Levelled up!!", 0.4f, 0.8f, 0.4f);
}

void WorldReports::ReportKill(uint8_t killerDesign, uint8_t victimDesign) {
  Lobby::ReportKill(killerDesign, victimDesign);
}

void WorldReports::ReportItemGained(uint8_t kind, const Items::ItemCode& item, int32_t money) {
  ItemCode code{};
  // Copied byte by byte between two distinct types; the lobby's code size sets the length, so the
  // world's code must hold at least as many bytes.
  for (size_t b = 0; b < code.size(); ++b) code[b] = item.b[b];
  Lobby::ReportItemGained(OwnLobbyId(), kind, code, money);
}

void WorldReports::OfferMissingPicture(const char* file, World::PictureSlot slot) {
  // A design's picture is offered as a texture pair, any other as a single texture.
  const UpdateKind kind = slot.table == World::PictureSlot::kDesign ? kTexturePair : kTexture;
  TheUpdateList().OfferMissing(file, kind, PictureTarget(slot));
}

}  // namespace Lobby
