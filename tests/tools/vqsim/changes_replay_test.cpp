// A kept recording of a live vqsim match (fixtures/ChangesAndLeave.rep, made by
// make_changes_replay.py, which says how to make it again) with the live host's turn lines
// (fixtures/ChangesAndLeave.turns). Its players bought and reset skills and fitted components,
// missiles and upgrades all through it, some of the components slowing ships already under
// way, and one player left just before a turn where many of those changes landed, the last
// player taking the leaver's seat. Played back, it prints the live turns. A recorder that wrote
// each change when it was made put such changes ahead of the leave, naming the seats as they
// were then: that order plays to the same turns, and so do a leaver's own changes ahead of
// its leave.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "VqsimProcs.h"
#include "engine/core/ByteIo.h"
#include "game/replays/ReplayRecords.h"
#include "game/world/PlayerTable.h"

namespace {

using namespace VqsimProcs;
using Replay::Records::Tagged;

const std::string kFixture = std::string(VQ_SOURCE_DIR) + "/tests/tools/vqsim/fixtures/ChangesAndLeave";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

struct Recording {
  std::string head;  // the header and the world section
  int32_t players = 0;
  std::vector<Tagged> records;
};

Recording Split(const std::string& file) {
  Recording rec;
  const size_t start = RecordsStart(file);
  rec.head = file.substr(0, start);
  rec.players = I32At(file, 4);
  Core::ByteReader r(file.data() + start, file.size() - start);
  while (r.remaining() > 0) {
    Tagged t;
    Core::ByteIo io(r);
    Replay::Records::TaggedFields(io, t);
    if (!io.ok()) {
      ADD_FAILURE() << "a damaged record at byte " << start + r.position();
      break;
    }
    rec.records.push_back(std::move(t));
  }
  return rec;
}

std::string Join(const Recording& rec) {
  Core::ByteWriter w;
  for (const Tagged& t : rec.records) Core::Write(w, t, Replay::Records::TaggedFields);
  return rec.head + std::string(w.bytes().begin(), w.bytes().end());
}

bool IsChange(const Tagged& t) { return t.tag == Replay::kEquip || t.tag == Replay::kSkillChange; }
int32_t& SeatOf(Tagged& t) { return t.tag == Replay::kEquip ? t.equip.player : t.skill.player; }
int32_t SeatOf(const Tagged& t) { return t.tag == Replay::kEquip ? t.equip.player : t.skill.player; }

// What a turn holds after a leave, counted by kind, and the changes of the player who took the
// leaver's seat.
struct AfterLeave {
  int32_t purchases = 0, resets = 0, equips = 0, moved = 0;
};

AfterLeave BestTurnAfterALeave(const Recording& rec) {
  AfterLeave best, now;
  bool left = false;
  int32_t leaver = -1;
  for (const Tagged& t : rec.records) {
    if (t.IsSnapshot()) {
      if (left && now.moved > best.moved) best = now;
      now = {};
      left = false;
    } else if (t.IsLogOut()) {
      left = true;
      leaver = t.LogOutPlayer();
    } else if (left && IsChange(t)) {
      ++(t.tag == Replay::kEquip ? now.equips : t.skill.reset ? now.resets : now.purchases);
      now.moved += SeatOf(t) == leaver ? 1 : 0;
    }
  }
  return best;
}

// The recording as a recorder that wrote each change when it was made: the changes that follow
// a leave in its turn go ahead of it, naming the seats before it (the player now in the
// leaver's seat was the last). Changes after a join stay after it. The count of changes whose
// seat was renamed.
int32_t ToOldOrder(Recording& rec) {
  std::vector<Tagged> out;
  int32_t players = rec.players, renamed = 0, leaver = -1, last = -1;
  bool left = false;
  size_t before = 0;  // where a change after the leave goes
  for (Tagged& t : rec.records) {
    if (t.IsLogOut()) {
      leaver = t.LogOutPlayer();
      last = --players;
      left = true;
      before = out.size();
    } else if (t.tag == Replay::kLogIn) {
      ++players;
      left = false;
    } else if (t.IsSnapshot()) {
      left = false;
    } else if (left) {
      if (SeatOf(t) == leaver && leaver != last) {
        SeatOf(t) = last;
        ++renamed;
      }
      out.insert(out.begin() + std::ptrdiff_t(before++), t);
      continue;
    }
    out.push_back(t);
  }
  rec.records = std::move(out);
  return renamed;
}

// The leaver's own purchase and reset, made before it left: ahead of its leave, in its seat.
void LeaverChangesFirst(Recording& rec) {
  for (size_t i = 0; i < rec.records.size(); ++i) {
    if (!rec.records[i].IsLogOut()) continue;
    const int32_t leaver = rec.records[i].LogOutPlayer();
    Tagged purchase, reset;
    purchase.tag = reset.tag = Replay::kSkillChange;
    purchase.skill = {leaver, Match::kPilot, 2, 0};
    reset.skill = {leaver, 0, 0, 1};
    rec.records.insert(rec.records.begin() + std::ptrdiff_t(i), {purchase, reset});
    return;
  }
  ADD_FAILURE() << "no leave";
}

std::vector<std::string> PlayedTurns(const std::string& name, const std::string& bytes) {
  const std::string dir = Folder(name);
  std::ofstream(dir + "/Kept.rep", std::ios::binary) << bytes;
  Proc p = Spawn(dir, {"--replay", "Kept.rep"});
  EXPECT_EQ(Finish(p, 30.0), 0) << Read(dir + "/err.txt");
  return TurnLines(dir);
}

TEST(ChangesAndLeave, TheKeptRecordingPlaysToTheLiveTurnsInEitherOrder) {
  const std::string kept = Read(kFixture + ".rep");
  const std::vector<std::string> live = Lines(Read(kFixture + ".turns"));
  ASSERT_FALSE(kept.empty());
  ASSERT_GE(live.size(), 12u);

  // The recording holds what it is kept for: a turn after a leave with a purchase, a reset
  // and an equip, some of them the moved player's.
  const Recording asKept = Split(kept);
  ASSERT_EQ(Join(asKept), kept);
  const AfterLeave turn = BestTurnAfterALeave(asKept);
  EXPECT_GE(turn.purchases, 1);
  EXPECT_GE(turn.resets, 1);
  EXPECT_GE(turn.equips, 1);
  EXPECT_GE(turn.moved, 2);

  Recording old = asKept;
  EXPECT_GE(ToOldOrder(old), turn.moved);
  Recording leaverFirst = asKept;
  LeaverChangesFirst(leaverFirst);
  const struct {
    const char* name;
    std::string bytes;
  } kCases[] = {
      {"kept", kept},
      {"old_order", Join(old)},
      {"leaver_changes_first", Join(leaverFirst)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlayedTurns(c.name, c.bytes), live);
  }
}

}  // namespace
