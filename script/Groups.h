#pragma once
// Named groups of game objects for mission scripts. The game files every object under its
// squad's, team's or feature's name when it creates it, events put the objects concerned
// into temporary groups, and the script picks one group as the active group, on whose
// members the API natives act. The stack of active groups lets an event raised in the middle
// of a native's walk over one group run a script that walks another, and then resume.
//
// Objects are opaque here: the table stores and compares their pointers, never reads them.
#include <cstdint>
#include <functional>
#include <vector>

namespace Manager {
class BasicObj;
}

namespace Script {

// A group name: the first 8 characters of a text, zero-padded; case matters.
struct GroupName {
  char bytes[8] = {};
  GroupName() = default;
  explicit GroupName(const char* text);
  bool operator==(const GroupName& other) const;
  bool IsEmpty() const { return bytes[0] == '\0'; }
  // The name as a terminated text of at most 8 characters.
  void ToText(char (&out)[9]) const;
};

// One member of a group's list; deleting a node deletes the chain behind it.
struct GroupMember {
  GroupMember* next = nullptr;
  Manager::BasicObj* object = nullptr;
  ~GroupMember();
};

class GroupTable {
 public:
  static constexpr int kGroups = 128;
  static constexpr int kLevels = 100;

  using GroupCallback = std::function<void(Manager::BasicObj* object, const GroupName& name)>;
  using MemberCallback = std::function<void(Manager::BasicObj* object)>;

  GroupTable();
  ~GroupTable();
  GroupTable(const GroupTable&) = delete;
  GroupTable& operator=(const GroupTable&) = delete;

  // Adds at the head of the group's list, once; a new group takes the first free slot, and
  // with all 128 in use the object is silently not added.
  void AddMember(const char* name, Manager::BasicObj* object);
  void RemoveMember(const char* name, Manager::BasicObj* object);
  // Every group of that name loses its members and its slot.
  void ClearGroup(const char* name);
  // Every group goes; the active-group stack is left as it is.
  void ClearAll();
  // For each slot that holds the object, in slot order, as the table stands at each slot.
  void ForEachGroupContaining(Manager::BasicObj* object, const GroupCallback& callback);
  void RemoveFromAllGroups(Manager::BasicObj* object);
  // Takes the object out of every group but "DESTROYD", then calls back once per group it
  // was in, in slot order, and finally removes it from "DESTROYD" too.
  void RemoveFromAllAndNotify(Manager::BasicObj* object, const GroupCallback& callback);
  // The members of the first group of that name, newest first, as they stood when the walk
  // began; a member that leaves the group before its turn (a destroyed object leaves every
  // group) is skipped.
  void ForEachMember(const char* name, const MemberCallback& callback);

  // The active group and its walk.
  void SetActive(const char* name);
  void Begin();
  // The next member of the walk; null when it has run out.
  Manager::BasicObj* Next();
  // True when the current level's active group is not none.
  bool Exists() const;
  // Members common to groups a and b go into "SHARED", which becomes active; 1.0 on a match.
  float IsAlso(const char* a, const char* b);

  // Called when the outermost script call returns: walks the script or its natives left open
  // are closed and the stack falls back to one level, keeping the active group the script
  // chose last. Without this, every early-stopped walk would push a level for good.
  void CloseWalks();

  // For tests and checks.
  int Find(const char* name) const;
  int MemberCount(const char* name) const;
  bool IsMember(const char* name, const Manager::BasicObj* object) const;
  int Level() const { return level_; }

 private:
  int FindName(const GroupName& name) const;
  bool Holds(int slot, const Manager::BasicObj* object) const;
  // Unlinks and deletes the object's node from slot's list; frees the slot when it empties.
  bool Unlink(int slot, const Manager::BasicObj* object);
  void DeleteList(int slot);
  // A walk standing on a node that goes moves on to the node after it.
  void StepCursorsOff(const GroupMember* node);
  // The member walks under way lose the object (null: every member) of that slot.
  void ForgetInMemberWalks(int slot, const Manager::BasicObj* object);

  // A ForEachMember walk under way: its group's slot and the members still to visit.
  struct MemberWalk {
    int slot;
    std::vector<Manager::BasicObj*> members;
  };

  GroupName names_[kGroups];
  GroupMember* members_[kGroups] = {};
  int level_ = 0;
  int active_[kLevels];
  GroupMember* cursors_[kLevels] = {};
  bool open_ = true;
  // Levels asked for beyond the last one: each acts on no group, so an outer walk is never
  // overwritten, and each pops before the real levels do.
  int overflow_ = 0;
  // Innermost last; a callback may start a walk of its own.
  std::vector<MemberWalk*> memberWalks_;
};

// The process-wide table.
GroupTable& Groups();

// Files an object under a name (creation of every game object).
void AddObjectToGroup(const char* name, Manager::BasicObj* object);
// A ship's renaming: out of the group of its old name's first word and into the new one's,
// each cut to 8 characters and in upper case; a name starting with a blank names no group.
void MoveObjectBetweenGroups(const char* oldName, const char* newName, Manager::BasicObj* object);

}  // namespace Script
