// Object groups: membership, the active-group stack and its walks, the intersection test,
// and the repairs that keep a script from leaving the stack broken.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "script/ApiValues.h"
#include "script/Compiler.h"
#include "script/Groups.h"
#include "script/TextureCache.h"
#include "support/TestGuest.h"

namespace {

using Manager::BasicObj;
using Script::GroupTable;

// The table never reads an object; any distinct addresses do.
struct Objects {
  char cells[16] = {};
  BasicObj* operator[](int i) { return reinterpret_cast<BasicObj*>(&cells[i]); }
};

std::vector<BasicObj*> Walk(GroupTable& g) {
  std::vector<BasicObj*> seen;
  g.Begin();
  while (BasicObj* o = g.Next()) seen.push_back(o);
  return seen;
}

std::string lastBox;
void RecordBox(const char* text, const char* caption) { lastBox = std::string(caption) + ": " + text; }

TEST(Groups, MembershipIsOncePerGroupNewestFirstAndEmptyGroupsFreeTheirSlot) {
  GroupTable g;
  Objects o;
  g.AddMember("RED", o[0]);
  g.AddMember("RED", o[1]);
  g.AddMember("RED", o[2]);
  g.AddMember("RED", o[1]);
  g.SetActive("RED");
  EXPECT_EQ(Walk(g), (std::vector<BasicObj*>{o[2], o[1], o[0]}));

  // Eight characters name a group; case matters.
  g.AddMember("SQUADRON1", o[3]);
  EXPECT_TRUE(g.IsMember("SQUADRON2", o[3]));
  EXPECT_EQ(g.Find("red"), -1);

  g.AddMember("BLUE", o[4]);
  const int blue = g.Find("BLUE");
  g.RemoveMember("BLUE", o[4]);
  EXPECT_EQ(g.Find("BLUE"), -1);
  g.AddMember("GRAY", o[5]);
  EXPECT_EQ(g.Find("GRAY"), blue);

  // A full table silently keeps new groups out.
  GroupTable full;
  for (int i = 0; i < GroupTable::kGroups; ++i) full.AddMember(("G" + std::to_string(i)).c_str(), o[0]);
  full.AddMember("EXTRA", o[1]);
  EXPECT_EQ(full.Find("EXTRA"), -1);
  full.AddMember("G5", o[1]);
  EXPECT_EQ(full.MemberCount("G5"), 2);
}

TEST(Groups, NoneOrEmptyActiveGroupWalksNothing) {
  GroupTable g;
  Objects o;
  g.AddMember("RED", o[0]);
  for (const char* name : {"NOSUCH", "", static_cast<const char*>(nullptr)}) {
    g.SetActive(name);
    EXPECT_FALSE(g.Exists());
    EXPECT_TRUE(Walk(g).empty());
  }
  g.SetActive("RED");
  EXPECT_TRUE(g.Exists());
}

TEST(Groups, AWalkInterruptedByAnotherGroupsWalkResumesWhereItStood) {
  GroupTable g;
  Objects o;
  g.AddMember("OUTER", o[0]);
  g.AddMember("OUTER", o[1]);
  g.AddMember("OUTER", o[2]);
  g.AddMember("INNER", o[3]);
  g.AddMember("INNER", o[4]);
  g.SetActive("OUTER");
  g.Begin();
  EXPECT_EQ(g.Next(), o[2]);
  // An event raised here runs a script that walks its own group to the end.
  g.SetActive("INNER");
  EXPECT_EQ(g.Level(), 1);
  EXPECT_EQ(Walk(g), (std::vector<BasicObj*>{o[4], o[3]}));
  EXPECT_EQ(g.Next(), o[1]);
  EXPECT_EQ(g.Level(), 0);
  EXPECT_EQ(g.Next(), o[0]);
  EXPECT_EQ(g.Next(), nullptr);
  // A walk run out leaves the level open: the next choice replaces it.
  g.SetActive("INNER");
  EXPECT_EQ(g.Level(), 0);
}

TEST(Groups, IsAlsoGathersTheCommonMembersIntoShared) {
  GroupTable g;
  Objects o;
  g.AddMember("SHIPS", o[0]);
  g.AddMember("SHIPS", o[1]);
  g.AddMember("SHIPS", o[2]);
  g.AddMember("GREEN", o[1]);
  g.AddMember("GREEN", o[2]);
  g.AddMember("RED", o[3]);

  EXPECT_EQ(g.IsAlso("GREEN", "SHIPS"), 1.0f);
  EXPECT_EQ(g.MemberCount("SHARED"), 2);
  EXPECT_EQ(Walk(g).size(), 2u);

  // The last result can be intersected again: it is renamed first.
  g.AddMember("FLAG", o[2]);
  EXPECT_EQ(g.IsAlso("SHARED", "FLAG"), 1.0f);
  EXPECT_EQ(g.MemberCount("TEMPCOD1"), 2);
  EXPECT_EQ(Walk(g), (std::vector<BasicObj*>{o[2]}));

  EXPECT_EQ(g.IsAlso("RED", "GREEN"), 0.0f);
  EXPECT_EQ(g.Find("SHARED"), -1);
  EXPECT_FALSE(g.Exists());
  EXPECT_EQ(g.IsAlso("NOSUCH", "GREEN"), 0.0f);
  EXPECT_FALSE(g.Exists());
}

TEST(Groups, TheDestroyedObjectLeavesEveryGroupBeforeItsGroupsHearOfIt) {
  GroupTable g;
  Objects o;
  g.AddMember("ALPHA", o[0]);
  g.AddMember("BRAVO", o[1]);
  g.AddMember("CHARLIE", o[0]);
  g.AddMember("DESTROYD", o[0]);
  std::vector<std::string> heard;
  g.RemoveFromAllAndNotify(o[0], [&](BasicObj* object, const Script::GroupName& name) {
    char text[9];
    name.ToText(text);
    heard.push_back(text);
    EXPECT_FALSE(g.IsMember("ALPHA", object));
    EXPECT_TRUE(g.IsMember("DESTROYD", object));
  });
  EXPECT_EQ(heard, (std::vector<std::string>{"ALPHA", "CHARLIE"}));
  EXPECT_EQ(g.Find("DESTROYD"), -1);
  EXPECT_EQ(g.Find("ALPHA"), -1);
  EXPECT_TRUE(g.IsMember("BRAVO", o[1]));
}

TEST(Groups, RenamedShipsMoveBetweenTheGroupsOfTheirNamesFirstWords) {
  Objects o;
  GroupTable& g = Script::Groups();
  g.ClearAll();
  Script::MoveObjectBetweenGroups("", "Alpha 1", o[0]);
  EXPECT_TRUE(g.IsMember("ALPHA", o[0]));
  Script::MoveObjectBetweenGroups("Alpha 1", "Bravo 2", o[0]);
  EXPECT_EQ(g.Find("ALPHA"), -1);
  EXPECT_TRUE(g.IsMember("BRAVO", o[0]));
  // A name that starts with a blank names no group.
  Script::MoveObjectBetweenGroups("Bravo 2", " lone", o[0]);
  EXPECT_EQ(g.Find("BRAVO"), -1);
  EXPECT_EQ(g.Find(""), -1);
  g.ClearAll();
}

// The repairs: open walks closed when the outermost call returns, a bounded stack, and a
// walk that survives the removal of the member it stands on.
TEST(Groups, WalksLeftOpenAreClosedAndTheStackIsBounded) {
  GroupTable g;
  Objects o;
  g.AddMember("A", o[0]);
  g.AddMember("A", o[1]);
  g.AddMember("B", o[2]);
  g.SetActive("A");
  g.Begin();
  g.Next();  // a native that stops at the first ship
  g.SetActive("B");
  EXPECT_EQ(g.Level(), 1);
  g.Begin();
  g.Next();
  g.CloseWalks();
  EXPECT_EQ(g.Level(), 0);
  // The group the script chose last stays active.
  EXPECT_EQ(Walk(g), (std::vector<BasicObj*>{o[2]}));

  // Past the last level the stack refuses to grow; the deepest walks see nothing and the outer
  // walks resume untouched.
  g.SetActive("A");
  for (int level = 0; level < GroupTable::kLevels + 5; ++level) {
    g.Begin();
    g.Next();
    g.SetActive("A");
  }
  EXPECT_EQ(g.Level(), GroupTable::kLevels - 1);
  EXPECT_FALSE(g.Exists());
  EXPECT_TRUE(Walk(g).empty());
  EXPECT_EQ(g.Next(), o[0]);
  g.CloseWalks();
  EXPECT_EQ(g.Level(), 0);

  // Popping below the first level shows the stack error and leaves a usable stack.
  Script::SetMessageBox(RecordBox);
  lastBox.clear();
  GroupTable h;
  h.SetActive("A");
  EXPECT_EQ(h.Next(), nullptr);
  EXPECT_EQ(lastBox, "ERROR: INVALID SCRIPT STACK");
  EXPECT_EQ(h.Level(), 0);
}

TEST(Groups, RemovingTheMemberAWalkStandsOnMovesTheWalkOn) {
  GroupTable g;
  Objects o;
  g.AddMember("A", o[0]);
  g.AddMember("A", o[1]);
  g.AddMember("A", o[2]);
  g.SetActive("A");
  g.Begin();
  EXPECT_EQ(g.Next(), o[2]);
  // The walk now stands on o[1]; an event removes it.
  g.RemoveFromAllGroups(o[1]);
  EXPECT_EQ(g.Next(), o[0]);
  EXPECT_EQ(g.Next(), nullptr);

  g.SetActive("A");
  g.Begin();
  g.Next();
  g.ClearGroup("A");
  EXPECT_EQ(g.Next(), nullptr);
  g.AddMember("B", o[3]);
  g.SetActive("B");
  g.Begin();
  g.ClearAll();
  EXPECT_EQ(g.Next(), nullptr);
}

// A member walk's callback may take later members out (a destroyed object leaves every group):
// they are skipped when their turn comes, the rest visited in list order.
TEST(Groups, AMemberWalkSkipsMembersThatLeftBeforeTheirTurn) {
  Objects o;
  struct Case {
    const char* what;
    std::function<void(GroupTable&)> atFirstVisit;
    std::vector<BasicObj*> visited;
  };
  const Case cases[] = {
      {"nothing changes", [](GroupTable&) {}, {o[3], o[2], o[1], o[0]}},
      {"a later member is destroyed", [&](GroupTable& g) { g.RemoveFromAllGroups(o[1]); }, {o[3], o[2], o[0]}},
      {"a later member leaves the group", [&](GroupTable& g) { g.RemoveMember("A", o[2]); }, {o[3], o[1], o[0]}},
      {"it leaves another group only", [&](GroupTable& g) { g.RemoveMember("B", o[2]); }, {o[3], o[2], o[1], o[0]}},
      {"a newcomer was not there when the walk began", [&](GroupTable& g) { g.AddMember("A", o[5]); },
       {o[3], o[2], o[1], o[0]}},
      // An address that left and came back may be a new object where a dead one stood.
      {"the group is cleared and an address comes back",
       [&](GroupTable& g) {
         g.ClearGroup("A");
         g.AddMember("A", o[2]);
       },
       {o[3]}},
      {"every group goes", [](GroupTable& g) { g.ClearAll(); }, {o[3]}},
      {"a walk inside the walk destroys a member",
       [&](GroupTable& g) {
         g.ForEachMember("A", [&](BasicObj* m) {
           if (m == o[1]) g.RemoveFromAllGroups(o[0]);
         });
       },
       {o[3], o[2], o[1]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GroupTable g;
    for (int i = 0; i < 4; ++i) g.AddMember("A", o[i]);
    g.AddMember("B", o[2]);
    std::vector<BasicObj*> visited;
    g.ForEachMember("A", [&](BasicObj* m) {
      visited.push_back(m);
      if (visited.size() == 1) c.atFirstVisit(g);
    });
    EXPECT_EQ(visited, c.visited);
  }
}

TEST(ApiValues, TextsAreReadOnlyInsideTheGuestArenaAndTeamsAreNamedInAnyCase) {
  Platform::Guest& guest = TestGuest();
  const std::uint32_t text = guest.allocate(8);
  ASSERT_NE(text, 0u);
  guest.write(text, "red\0", 4);
  std::string out;
  EXPECT_TRUE(Script::ReadGuestText(guest, text, out));
  EXPECT_EQ(out, "red");
  EXPECT_EQ(Script::TeamOfText(out), 1);
  EXPECT_EQ(Script::TeamOfText("Gray"), 7);
  EXPECT_EQ(Script::TeamOfText("GRAYS"), -1);
  // Numbers that are no arena address are no text.
  for (std::uint32_t word : {0u, 0x3F800000u, Platform::Guest::kBase - 1, Platform::Guest::kBase + Platform::Guest::kSize})
    EXPECT_FALSE(Script::ReadGuestText(guest, word, out)) << word;
  guest.release(text);

  // Team values are the guest copies of the names, and read as positive normal floats.
  for (int t = 0; t < Script::kTeams; ++t) {
    const std::uint32_t value = Script::TeamValue(guest, t);
    float f;
    std::memcpy(&f, &value, 4);
    EXPECT_TRUE(std::isnormal(f) && f > 0.0f) << t;
    ASSERT_TRUE(Script::ReadGuestText(guest, value, out));
    EXPECT_EQ(out, Script::kTeamNames[t]);
  }
  EXPECT_EQ(Script::TeamValue(guest, 8), 0u);
}

}  // namespace

namespace {

int loads = 0;
std::uint32_t FakeLoad(const char*) { return std::uint32_t(++loads); }
std::vector<std::uint32_t> deleted;
void FakeDelete(std::uint32_t t) { deleted.push_back(t); }

TEST(TextureCache, EachNameLoadsOnceInAnyCaseAndTheCacheIsBounded) {
  Script::TextureCache cache;
  cache.SetLoaders(&FakeLoad, &FakeLoad, &FakeDelete);
  loads = 0;
  const std::uint32_t texture = cache.GetTexture("Ships\\Raider.bmp");
  const std::uint32_t mask = cache.GetMask("SHIPS\\raider.BMP");
  EXPECT_EQ(loads, 2);
  EXPECT_NE(texture, mask);
  EXPECT_EQ(cache.GetTexture("ships\\raider.bmp"), texture);
  EXPECT_EQ(cache.Count(), 1);

  // Names of 64 characters or more, and new names past 256 entries, are refused.
  EXPECT_EQ(cache.GetTexture(std::string(64, 'a').c_str()), 0u);
  EXPECT_NE(cache.GetTexture(std::string(63, 'a').c_str()), 0u);
  for (int i = cache.Count(); i < Script::TextureCache::kEntries; ++i) cache.GetTexture(("n" + std::to_string(i)).c_str());
  EXPECT_EQ(cache.Count(), Script::TextureCache::kEntries);
  EXPECT_EQ(cache.GetTexture("one too many"), 0u);
  EXPECT_EQ(cache.Count(), Script::TextureCache::kEntries);
  EXPECT_EQ(cache.GetTexture("n100"), cache.GetTexture("N100"));

  deleted.clear();
  cache.Clear();
  EXPECT_EQ(cache.Count(), 0);
  EXPECT_EQ(deleted.size(), 2u * Script::TextureCache::kEntries);
}

}  // namespace
