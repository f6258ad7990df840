/*
 * Keeps a tournament as a singly linked list of matches whose head is the one to play now.
 * MakeMatches fills the list, GetMatch reads the head without removing it, and the two
 * ReportResult methods here take the head off, so callers alternate the last two until GetMatch
 * answers false. A knockout also carries each winner forward into a later match, found by its
 * number, which is why list order and numbering must agree.
 */
#include "game/ai/Tournament.h"

#include "game/world/GameRandom.h"

namespace Tournament {

namespace {

// Distinct members drawn at random; `taken` marks the ones already out.
int32_t DrawFree(std::vector<bool>& taken) {
  // At least one entry must still be free, or the redraw loop below never ends; both callers draw
  // no more than the vector's size.
  const int32_t m = int32_t(taken.size());
  int32_t d = Game::RandInt(0, m);
  while (taken[size_t(d)]) d = Game::RandInt(0, m);
  taken[size_t(d)] = true;
  return d;
}

}  // namespace

Tournament::~Tournament() { DeleteList(); }

void Tournament::DeleteList() {
  Match* m = first_;
  while (m != nullptr) {
    // The link is read before the delete, since the node is gone afterwards.
    Match* next = m->next;
    delete m;
    m = next;
  }
  first_ = nullptr;
}

bool Tournament::GetMatch(int32_t* a, int32_t* b) {
  if (first_ == nullptr) return false;
  *a = first_->a;
  *b = first_->b;
  return true;
}

int32_t Tournament::CountMatches() {
  int32_t n = 0;
  for (Match* m = first_; m != nullptr; m = m->next) ++n;
  return n;
}

void Tournament::AddMatch(Match* match) {
  match->next = nullptr;
  if (first_ == nullptr) {
    // Numbering restarts at 0 with an empty list and otherwise follows the last match, so numbers
    // rise along the list.
    match->number = 0;
    matchCount_ = 0;
    first_ = match;
  } else {
    Match* last = first_;
    while (last->next != nullptr) last = last->next;
    match->number = last->number + 1;
    last->next = match;
  }
  ++matchCount_;
}

Match* Tournament::FindMatch(int32_t number) {
  for (Match* m = first_; m != nullptr; m = m->next)
    if (m->number == number) return m;
  return nullptr;
}

int32_t Tournament::PopFirst() {
  Match* m = first_;
  if (m == nullptr) return 0;
  first_ = m->next;
  const int32_t result = m->result;
  delete m;
  return result;
}

void Tournament::Save(Core::ByteWriter& out) const {
  out.i32(members_);
  out.i32(matchCount_);
  for (const Match* m = first_; m != nullptr; m = m->next) {
    out.i32(m->number);
    out.u32(m->storedLink);
    out.i32(m->a);
    out.i32(m->b);
    out.i32(m->winnerGoesTo);
    out.u8(m->winnerPlace);
    for (uint8_t s : m->spare) out.u8(s);
    out.i32(m->result);
  }
}

bool Tournament::Load(Core::ByteReader& in) {
  const int32_t members = in.i32(), count = in.i32();
  // The match count comes from the file: it must be a count the rest of the bytes hold.
  if (!in.ok() || count < 0 || uint64_t(count) * Match::kBytes > in.remaining()) {
    in.fail();
    return false;
  }
  // The old list goes only once the count has passed, so a refused load leaves it and both counts
  // untouched.
  DeleteList();
  members_ = members;
  matchCount_ = count;
  Match* last = nullptr;
  for (int32_t i = 0; i < count; ++i) {
    Match* m = new Match();
    m->number = in.i32();
    m->storedLink = in.u32();
    m->a = in.i32();
    m->b = in.i32();
    m->winnerGoesTo = in.i32();
    m->winnerPlace = in.u8();
    for (uint8_t& s : m->spare) s = in.u8();
    m->result = in.i32();
    if (last == nullptr) first_ = m;
    else last->next = m;
    last = m;
  }
  return true;
}

void RandomMatches::MakeMatches(int32_t m) {
  members_ = m;
  matchCount_ = 0;
  DeleteList();
  // An odd member count leaves the last member unpaired in each pass.
  const int32_t pairs = m / 2;
  for (int32_t pass = 0; pass < passes_; ++pass) {
    // A fresh vector per pass lets everyone be drawn again: 5 members and 2 passes give 2 matches
    // per pass, 4 in all.
    std::vector<bool> taken(size_t(m < 0 ? 0 : m), false);
    for (int32_t i = 0; i < pairs; ++i) {
      Match* match = new Match();
      match->a = DrawFree(taken);
      match->b = DrawFree(taken);
      match->result = 1;
      AddMatch(match);
    }
  }
}

int32_t RandomMatches::ReportResult(int32_t) { return PopFirst(); }

void Knockout::MakeMatches(int32_t m) {
  members_ = m;
  DeleteList();
  matchCount_ = 0;
  seeded_.clear();
  playIn_.clear();
  nextPlayIn_ = 0;
  // A bracket needs two members.
  if (m < 2) return;
  int32_t p = 1;
  while (p * 2 <= m) p *= 2;
  std::vector<bool> taken(size_t(m), false);
  for (int32_t i = 0; i < p; ++i) seeded_.push_back(DrawFree(taken));
  for (int32_t i = p; i < m; ++i) playIn_.push_back(DrawFree(taken));
  playInLeft_ = m - p;
  // With 5 members p is 4 and one is left for a play-in: match 0 is that play-in, 1 and 2 are the
  // first round, 3 is the final.
  BuildBracket(0, p);
}

// Matches are added children first, so a match reaches the head of the list only after those that
// feed it.
Match* Knockout::BuildBracket(int32_t first, int32_t size) {
  if (size > 2) {
    Match* left = BuildBracket(first, size / 2);
    Match* right = BuildBracket(first + size / 2, size / 2);
    Match* m = new Match();
    AddMatch(m);
    left->winnerGoesTo = m->number;
    left->winnerPlace = 0;
    right->winnerGoesTo = m->number;
    right->winnerPlace = 1;
    return m;
  }
  Match* playIn = nullptr;
  if (playInLeft_ > 0 && nextPlayIn_ < playIn_.size()) {
    playIn = new Match();
    playIn->a = seeded_[size_t(first)];
    playIn->b = playIn_[nextPlayIn_++];
    AddMatch(playIn);
    --playInLeft_;
  }
  Match* m = new Match();
  // With a play-in, this seed only holds the place until the play-in's winner is written over it.
  m->a = seeded_[size_t(first)];
  m->b = seeded_[size_t(first + 1)];
  AddMatch(m);
  if (playIn != nullptr) {
    playIn->winnerGoesTo = m->number;
    playIn->winnerPlace = 0;
  }
  return m;
}

int32_t Knockout::ReportResult(int32_t w) {
  Match* m = first_;
  if (m == nullptr) return 0;
  // The last match has nobody to feed, and its winnerGoesTo is still the default 0.
  if (m->next != nullptr) {
    if (Match* to = FindMatch(m->winnerGoesTo)) {
      const int32_t winner = w == 0 ? m->a : m->b;
      if (m->winnerPlace == 0) to->a = winner;
      else to->b = winner;
    }
  }
  return PopFirst();
}

}  // namespace Tournament
