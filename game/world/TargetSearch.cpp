#include "game/world/TargetSearch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/Trig.h"
#include "game/world/ObjectManager.h"
#include "game/world/Ship.h"

namespace TargetSearch {

namespace {

using Math::Vector3;

// Ships farther out than this (or at no finite place) are kept out of the grid and looked at
// by every search, so the grid's cells stay the size of the battlefield.
constexpr double kFar = 1e7;
// Far beyond the rounding of a score (a few thousand at most) and of a cosine.
constexpr double kScoreMargin = 1.0;
// Radians: far beyond the angle a candidate's cosine can be off by in its rounding (at most
// about 1.5e-3 straight ahead, where a cosine is flattest).
constexpr double kConeMargin = 0.01;

// The ships of the object list in a square grid of cells, as the list and the places stood at
// one generation of the manager: while it stands, their places are those the grid holds.
// Dead and cloaked ships and every team are in it; those rules are read when a ship is looked
// at, since they change without a new generation.
class ShipGrid {
 public:
  struct Entry {
    Ship* ship;
    int32_t index;  // in the object list
  };
  // A ball round the ships of one cell.
  struct Ball {
    double x = 0.0, y = 0.0, z = 0.0, radius = -1.0;
  };

  void Refresh() {
    const Manager::ObjectManager& m = Manager::TheObjectManager;
    if (built_ && generation_ == m.Generation()) return;
    // Most new generations between two searches move other objects only (a missile launched,
    // the world stepped with every ship still): the same list with every ship where it was
    // keeps the grid.
    if (built_ && listGeneration_ == m.ListGeneration() && ShipsStayed()) {
      generation_ = m.Generation();
      return;
    }
    built_ = true;
    generation_ = m.Generation();
    listGeneration_ = m.ListGeneration();
    far_.clear();
    farAt_.clear();
    placed_.clear();
    int32_t count = 0;
    Manager::BasicObj* const* list = m.GetObjects(&count);
    double lo[2] = {kFar, kFar}, hi[2] = {-kFar, -kFar};
    for (int32_t i = 0; i < count; ++i) {
      Ship* s = Manager::As<Ship>(list[i]);
      if (s == nullptr) continue;
      const Vector3 p = s->GetPosition();
      if (!Near(p)) {
        far_.push_back({s, i});
        farAt_.push_back(p);
        continue;
      }
      placed_.push_back({{s, i}, p, 0});
      lo[0] = std::min(lo[0], double(p.x));
      lo[1] = std::min(lo[1], double(p.y));
      hi[0] = std::max(hi[0], double(p.x));
      hi[1] = std::max(hi[1], double(p.y));
    }
    const int32_t n = int32_t(placed_.size());
    // About four ships a cell: a search with nothing in its cone looks at every cell.
    side_ = std::clamp(int32_t(std::ceil(std::sqrt(double(n) / 4.0))), 1, 64);
    x0_ = n > 0 ? lo[0] : 0.0;
    y0_ = n > 0 ? lo[1] : 0.0;
    cell_ = n > 0 ? std::max(1.0, std::max(hi[0] - lo[0], hi[1] - lo[1]) / side_) : 1.0;
    const size_t cells = size_t(side_) * size_t(side_);
    start_.assign(cells + 1, 0);
    boxes_.assign(cells, Box());
    for (Placed& p : placed_) {
      p.cell = CellOf(p.at);
      ++start_[size_t(p.cell) + 1];
      boxes_[size_t(p.cell)].Take(p.at);
    }
    for (size_t c = 0; c < cells; ++c) start_[c + 1] += start_[c];
    entries_.resize(placed_.size());
    fill_.assign(start_.begin(), start_.end() - 1);
    for (const Placed& p : placed_) entries_[size_t(fill_[size_t(p.cell)]++)] = p.entry;
    balls_.resize(cells);
    for (size_t c = 0; c < cells; ++c) {
      if (start_[c] == start_[c + 1]) continue;
      const Box& b = boxes_[c];
      Ball& ball = balls_[c];
      ball.x = 0.5 * (b.lo[0] + b.hi[0]);
      ball.y = 0.5 * (b.lo[1] + b.hi[1]);
      ball.z = 0.5 * (b.lo[2] + b.hi[2]);
      const double dx = b.hi[0] - b.lo[0], dy = b.hi[1] - b.lo[1], dz = b.hi[2] - b.lo[2];
      ball.radius = 0.5 * std::sqrt(dx * dx + dy * dy + dz * dz) * (1.0 + 1e-9) + 1e-6;
    }
  }

  // Whether every ship is where the grid has it, to the bit.
  bool ShipsStayed() const {
    for (const Placed& p : placed_)
      if (!SameBits(p.entry.ship->GetPosition(), p.at)) return false;
    for (size_t i = 0; i < far_.size(); ++i)
      if (!SameBits(far_[i].ship->GetPosition(), farAt_[i])) return false;
    return true;
  }
  static bool SameBits(const Vector3& a, const Vector3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

  static bool Near(const Vector3& p) {
    return std::fabs(double(p.x)) <= kFar && std::fabs(double(p.y)) <= kFar && std::fabs(double(p.z)) <= kFar;
  }
  int32_t Column(double x) const { return std::clamp(int32_t(std::floor((x - x0_) / cell_)), 0, side_ - 1); }
  int32_t Row(double y) const { return std::clamp(int32_t(std::floor((y - y0_) / cell_)), 0, side_ - 1); }
  int32_t CellOf(const Vector3& p) const { return Row(p.y) * side_ + Column(p.x); }

  int32_t side_ = 1;
  double x0_ = 0.0, y0_ = 0.0, cell_ = 1.0;
  std::vector<int32_t> start_;
  std::vector<Entry> entries_;
  std::vector<Ball> balls_;
  std::vector<Entry> far_;

 private:
  struct Placed {
    Entry entry;
    Vector3 at;
    int32_t cell = 0;
  };
  struct Box {
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    void Take(const Vector3& p) {
      const double v[3] = {p.x, p.y, p.z};
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], v[a]);
        hi[a] = std::max(hi[a], v[a]);
      }
    }
  };
  bool built_ = false;
  uint64_t generation_ = 0, listGeneration_ = 0;
  std::vector<Vector3> farAt_;
  std::vector<Placed> placed_;
  std::vector<int32_t> fill_;
  std::vector<Box> boxes_;
};

ShipGrid grid;

// One search: the rules of a candidate and the best so far.
class Search {
 public:
  Search(const Vector3& from, const Vector3& dir, float cone, const Ship* shooter, int32_t shooterTeam)
      : from_(from), dir_(dir), cone_(cone), shooter_(shooter), shooterTeam_(shooterTeam) {
    const double l = std::sqrt(Vector3::Dot(dir, dir));
    unit_[0] = dir.x / l;
    unit_[1] = dir.y / l;
    unit_[2] = dir.z / l;
    // The cone's half angle, widened; past a half turn it takes every direction.
    const double wide = std::acos(std::clamp(double(cone), -1.0, 1.0)) + kConeMargin;
    if (wide < 3.14159) {
      cosWide_ = std::cos(wide);
      sinWide_ = std::sin(wide);
    }
  }

  void Look(const ShipGrid::Entry& e) {
    Ship* s = e.ship;
    if (s == shooter_ || s->IsDead() || s->GetTeam() == shooterTeam_ || s->GetCloakTurns() != 0) return;
    const Vector3 d = Vector3::Subtract(s->GetPosition(), from_);
    const float dist = Math::Length(d.x, d.y, d.z);
    if (!(dist > 0.0f)) return;
    float cs = float(Vector3::Dot(dir_, Vector3::Scale(d, 1.0f / dist)));
    if (cs > 1.0f) cs = 1.0f;
    if (cs < -1.0f) cs = -1.0f;
    // Outside the seeker's cone a ship is no candidate, whatever it would score.
    if (!(cs >= cone_)) return;
    const float score = (1.0f - Math::ACos(cs) / 3.14159265f) * 800.0f - dist;
    // The list's order decides between equal scores, whatever order the ships are looked at.
    if (score > best_ || (index_ >= 0 && score == best_ && e.index < index_)) {
      best_ = score;
      index_ = e.index;
      id_ = s->GetId();
    }
  }

  // Whether no point of the ball lies within the cone widened by kConeMargin: its distance
  // from the widened cone's surface, d sin(angle - half angle), exceeds its radius.
  bool OutsideCone(const ShipGrid::Ball& b) const {
    const double v[3] = {b.x - from_.x, b.y - from_.y, b.z - from_.z};
    const double along = unit_[0] * v[0] + unit_[1] * v[1] + unit_[2] * v[2];
    const double across = std::sqrt(std::max(0.0, v[0] * v[0] + v[1] * v[1] + v[2] * v[2] - along * along));
    return across * cosWide_ - along * sinWide_ > b.radius;
  }

  // Whether no ship at least `distance` away can score as high as the best found.
  bool Beaten(double distance) const {
    return index_ >= 0 && 800.0 - distance < double(best_) - kScoreMargin;
  }

  uint32_t Result() const { return id_; }

 private:
  const Vector3 from_, dir_;
  const float cone_;
  const Ship* const shooter_;
  const int32_t shooterTeam_;
  double unit_[3] = {};
  // A widened cone that takes every direction culls nothing (-1 x across never exceeds a
  // radius).
  double cosWide_ = -1.0, sinWide_ = 0.0;
  float best_ = -1e20f;
  int32_t index_ = -1;
  uint32_t id_ = 0;
};

}  // namespace

uint32_t Find(const Math::Vector3& from, const Math::Vector3& dir, float cone, const Ship* shooter,
              int32_t shooterTeam) {
  grid.Refresh();
  Search search(from, dir, cone, shooter, shooterTeam);
  for (const ShipGrid::Entry& e : grid.far_) search.Look(e);
  // From a place off the grid's scale every ship is looked at.
  if (!ShipGrid::Near(from)) {
    for (const ShipGrid::Entry& e : grid.entries_) search.Look(e);
    return search.Result();
  }
  // Ring after ring of cells round the missile's: a ring's cells lie at least (ring - 1)
  // cells away, so once no ship that far can beat the best the search ends.
  const int32_t g = grid.side_;
  const int32_t cx = grid.Column(from.x), cy = grid.Row(from.y);
  const int32_t rings = std::max(std::max(cx, g - 1 - cx), std::max(cy, g - 1 - cy));
  auto visit = [&](int32_t column, int32_t row) {
    const size_t c = size_t(row) * size_t(g) + size_t(column);
    if (grid.start_[c] == grid.start_[c + 1] || search.OutsideCone(grid.balls_[c])) return;
    for (int32_t k = grid.start_[c]; k < grid.start_[c + 1]; ++k) search.Look(grid.entries_[size_t(k)]);
  };
  for (int32_t r = 0; r <= rings; ++r) {
    const int32_t left = std::max(cx - r, 0), right = std::min(cx + r, g - 1);
    for (int32_t row = std::max(cy - r, 0); row <= std::min(cy + r, g - 1); ++row) {
      if (row == cy - r || row == cy + r) {
        for (int32_t column = left; column <= right; ++column) visit(column, row);
      } else {
        if (cx - r >= 0) visit(cx - r, row);
        if (r > 0 && cx + r < g) visit(cx + r, row);
      }
    }
    if (search.Beaten(double(r) * grid.cell_)) break;
  }
  return search.Result();
}

}  // namespace TargetSearch
