#pragma once
// Tournaments: which members of a population meet, handed out one match at a time.
#include <cstdint>
#include <vector>

#include "engine/core/ByteStream.h"

namespace Tournament {

struct Match {
  static constexpr size_t kBytes = 28;
  int32_t number = 0;
  Match* next = nullptr;
  uint32_t storedLink = 0;  // the link word of a loaded record, kept as found
  int32_t a = 0;
  int32_t b = 0;
  int32_t winnerGoesTo = 0;
  uint8_t winnerPlace = 0;
  uint8_t spare[3] = {};
  int32_t result = 1;
};

class Tournament {
 public:
  Tournament() = default;
  virtual ~Tournament();
  Tournament(const Tournament&) = delete;
  Tournament& operator=(const Tournament&) = delete;

  virtual void MakeMatches(int32_t members) = 0;
  virtual bool GetMatch(int32_t* a, int32_t* b);
  virtual int32_t CountMatches();
  virtual int32_t ReportResult(int32_t winner) = 0;

  void AddMatch(Match* match);
  Match* FindMatch(int32_t number);
  Match* First() const { return first_; }
  int32_t MemberCount() const { return members_; }
  int32_t MatchCount() const { return matchCount_; }

  void Save(Core::ByteWriter& out) const;
  // Refuses (false, the list as it was) a record set that does not fit the bytes.
  bool Load(Core::ByteReader& in);

 protected:
  void DeleteList();
  // Removes the first match and answers its result value.
  int32_t PopFirst();
  int32_t members_ = 0;
  Match* first_ = nullptr;
  int32_t matchCount_ = 0;
};

class RandomMatches : public Tournament {
 public:
  explicit RandomMatches(int32_t passes) : passes_(passes) {}
  void MakeMatches(int32_t members) override;
  int32_t ReportResult(int32_t winner) override;

 private:
  int32_t passes_;
};

class Knockout : public Tournament {
 public:
  void MakeMatches(int32_t members) override;
  int32_t ReportResult(int32_t winner) override;

 private:
  Match* BuildBracket(int32_t first, int32_t size);
  std::vector<int32_t> seeded_;
  std::vector<int32_t> playIn_;
  size_t nextPlayIn_ = 0;
  int32_t playInLeft_ = 0;
};

class FixedMatch : public Tournament {
 public:
  void MakeMatches(int32_t) override {}
  int32_t ReportResult(int32_t) override { return 1; }
};

}  // namespace Tournament
