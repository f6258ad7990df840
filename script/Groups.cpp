/*
 * Keeps a fixed table of slots, each with a name and a linked list of members, where an empty name
 * marks a free slot. Scripts walk a group with SetActive, Begin and then Next until it returns
 * null; a SetActive during a begun walk pushes a level, and Next pops it again once that inner
 * walk is over. ForEachMember is a separate walk over a copied list. Code that deletes nodes must
 * first correct both the cursors and those copies, so that walks under way survive changes to the
 * table.
 */
#include "script/Groups.h"

#include <cstring>
#include <vector>

#include "engine/core/Console.h"
#include "engine/core/PlainText.h"
#include "script/Compiler.h"

namespace Script {

namespace {

const GroupName kShared("SHARED");
const GroupName kDestroyed("DESTROYD");

}  // namespace

GroupName::GroupName(const char* text) {
  // Null text leaves the name empty, which lookups and additions turn down.
  if (text == nullptr) return;
  for (int i = 0; i < 8 && text[i] != '\0'; ++i) bytes[i] = text[i];
}

bool GroupName::operator==(const GroupName& other) const {
  // Comparing all 8 bytes works because shorter names are padded with zeros.
  return std::memcmp(bytes, other.bytes, sizeof bytes) == 0;
}

void GroupName::ToText(char (&out)[9]) const {
  std::memcpy(out, bytes, 8);
  // A full name such as "COLLIDER" fills all 8 bytes and has no terminator of its own.
  out[8] = '\0';
}

GroupMember::~GroupMember() {
  // Iteratively, so a long list cannot exhaust the stack.
  GroupMember* node = next;
  next = nullptr;
  while (node != nullptr) {
    GroupMember* after = node->next;
    // Cut off before the delete, or the node's own destructor would free the rest of the chain and
    // leave "after" dangling.
    node->next = nullptr;
    delete node;
    node = after;
  }
}

GroupTable::GroupTable() {
  // Slot 0 is a real group, so "no active group" has to be -1.
  for (int& a : active_) a = -1;
}

GroupTable::~GroupTable() {
  for (int slot = 0; slot < kGroups; ++slot) delete members_[slot];
}

int GroupTable::FindName(const GroupName& name) const {
  for (int slot = 0; slot < kGroups; ++slot)
    if (!names_[slot].IsEmpty() && names_[slot] == name) return slot;
  return -1;
}

int GroupTable::Find(const char* name) const {
  const GroupName key(name);
  return key.IsEmpty() ? -1 : FindName(key);
}

bool GroupTable::Holds(int slot, const Manager::BasicObj* object) const {
  for (const GroupMember* m = members_[slot]; m != nullptr; m = m->next)
    if (m->object == object) return true;
  return false;
}

int GroupTable::MemberCount(const char* name) const {
  const int slot = Find(name);
  int n = 0;
  if (slot >= 0)
    for (const GroupMember* m = members_[slot]; m != nullptr; m = m->next) ++n;
  return n;
}

bool GroupTable::IsMember(const char* name, const Manager::BasicObj* object) const {
  const int slot = Find(name);
  return slot >= 0 && Holds(slot, object);
}

// A cursor stands on the member to be returned next, not on the one last returned. With A, B, C
// and A just returned, it is on B; removing B moves it to C. This reads node->next, so it must run
// before the node is unlinked and deleted.
void GroupTable::StepCursorsOff(const GroupMember* node) {
  for (int l = 0; l < kLevels; ++l)
    if (cursors_[l] == node) cursors_[l] = node->next;
}

void GroupTable::ForgetInMemberWalks(int slot, const Manager::BasicObj* object) {
  for (MemberWalk* walk : memberWalks_) {
    if (walk->slot != slot) continue;
    // Entries are set to null rather than erased, so the index ForEachMember is counting with
    // stays valid.
    for (Manager::BasicObj*& m : walk->members)
      if (object == nullptr || m == object) m = nullptr;
  }
}

bool GroupTable::Unlink(int slot, const Manager::BasicObj* object) {
  // Pointing at the link instead of the node lets the head of the list be removed like any other
  // member.
  GroupMember** link = &members_[slot];
  while (*link != nullptr && (*link)->object != object) link = &(*link)->next;
  GroupMember* node = *link;
  if (node == nullptr) return false;
  StepCursorsOff(node);
  ForgetInMemberWalks(slot, object);
  *link = node->next;
  // Without this, deleting the node would delete the members behind it as well.
  node->next = nullptr;
  delete node;
  if (members_[slot] == nullptr) names_[slot] = GroupName();
  return true;
}

void GroupTable::DeleteList(int slot) {
  // The whole list goes, so there is no node to step on to: a cursor in it becomes null and its
  // walk ends at the following Next.
  for (GroupMember* m = members_[slot]; m != nullptr; m = m->next)
    for (GroupMember*& cursor : cursors_)
      if (cursor == m) cursor = nullptr;
  ForgetInMemberWalks(slot, nullptr);
  delete members_[slot];
  members_[slot] = nullptr;
  names_[slot] = GroupName();
}

void GroupTable::AddMember(const char* name, Manager::BasicObj* object) {
  const GroupName key(name);
  if (key.IsEmpty()) return;
  int slot = FindName(key);
  if (slot >= 0) {
    if (Holds(slot, object)) return;
  } else {
    for (int s = 0; s < kGroups && slot < 0; ++s)
      if (names_[s].IsEmpty()) slot = s;
    if (slot < 0) return;
    names_[slot] = key;
  }
  GroupMember* node = new GroupMember;
  node->object = object;
  // Joining at the head puts the new member in front of a cursor already inside the list, so that
  // walk does not visit it.
  node->next = members_[slot];
  members_[slot] = node;
}

void GroupTable::RemoveMember(const char* name, Manager::BasicObj* object) {
  const int slot = Find(name);
  if (slot >= 0) Unlink(slot, object);
}

void GroupTable::ClearGroup(const char* name) {
  const GroupName key(name);
  if (key.IsEmpty()) return;
  for (int slot = 0; slot < kGroups; ++slot)
    if (!names_[slot].IsEmpty() && names_[slot] == key) DeleteList(slot);
}

void GroupTable::ClearAll() {
  for (int slot = 0; slot < kGroups; ++slot) {
    ForgetInMemberWalks(slot, nullptr);
    delete members_[slot];
    members_[slot] = nullptr;
    names_[slot] = GroupName();
  }
  // The nodes are gone; a walk left standing on one would read freed memory.
  for (GroupMember*& cursor : cursors_) cursor = nullptr;
}

void GroupTable::ForEachGroupContaining(Manager::BasicObj* object, const GroupCallback& callback) {
  for (int slot = 0; slot < kGroups; ++slot) {
    if (members_[slot] == nullptr || !Holds(slot, object)) continue;
    // Copied, because the callback may clear the group and so blank the table's own entry.
    const GroupName name = names_[slot];
    callback(object, name);
  }
}

void GroupTable::RemoveFromAllGroups(Manager::BasicObj* object) {
  for (int slot = 0; slot < kGroups; ++slot)
    if (members_[slot] != nullptr) Unlink(slot, object);
}

void GroupTable::RemoveFromAllAndNotify(Manager::BasicObj* object, const GroupCallback& callback) {
  // Every group is noted, not only the first 20: at most 128 can hold the object.
  std::vector<GroupName> noted;
  for (int slot = 0; slot < kGroups; ++slot) {
    if (members_[slot] == nullptr || names_[slot] == kDestroyed) continue;
    // Taken before Unlink, which blanks the name when the last member leaves.
    const GroupName name = names_[slot];
    if (Unlink(slot, object)) noted.push_back(name);
  }
  // The callbacks run only after the removals are finished, so they can change groups without
  // disturbing the loop over the slots.
  for (const GroupName& name : noted) callback(object, name);
  // Besides "DESTROYD", this catches a group that a callback put the object back into.
  RemoveFromAllGroups(object);
}

void GroupTable::ForEachMember(const char* name, const MemberCallback& callback) {
  const int slot = Find(name);
  if (slot < 0) return;
  // The callback may change the group or destroy objects: the walk goes over a copy of the
  // list, from which every removal from this group strikes its member, so an object that is
  // gone (or no longer a member) when its turn comes is skipped.
  MemberWalk walk{slot, {}};
  for (GroupMember* m = members_[slot]; m != nullptr; m = m->next) walk.members.push_back(m->object);
  // Registered by address, so that removals strike members from this very copy. The guard below
  // takes the entry off before the local walk is destroyed, even if a callback throws.
  memberWalks_.push_back(&walk);
  struct Unregister {
    std::vector<MemberWalk*>& walks;
    ~Unregister() { walks.pop_back(); }
  } unregister{memberWalks_};
  for (size_t i = 0; i < walk.members.size(); ++i)
    if (Manager::BasicObj* o = walk.members[i]) callback(o);
}

// open_ means that the current level has no walk under way. If it is set, the level's group is
// replaced; if Begin has cleared it, a level is pushed. So SetActive("BLUE") inside a begun walk
// over "RED" at level 0 works at level 1 and leaves the cursor in "RED" alone.
void GroupTable::SetActive(const char* name) {
  if (!open_) {
    // Level 99 is the last: one more push from there makes overflow_ 1 and leaves level_ at 99.
    if (overflow_ > 0 || level_ >= kLevels - 1) {
      ++overflow_;
      open_ = true;
      Console::Printf("Script: active groups nested more than %d deep; \"%.8s\" is not made active", kLevels,
                      Core::PlainText(name != nullptr ? name : "").c_str());
      return;
    }
    ++level_;
  }
  open_ = true;
  // A level beyond the last acts on no group; SetActive cannot replace that.
  if (overflow_ > 0) return;
  // Reset before the lookup, so an unknown name leaves no active group rather than the previous
  // one.
  active_[level_] = -1;
  cursors_[level_] = nullptr;
  const int slot = Find(name);
  if (slot < 0 || members_[slot] == nullptr) return;
  active_[level_] = slot;
  cursors_[level_] = members_[slot];
}

void GroupTable::Begin() {
  open_ = false;
  // In overflow, level_ still belongs to an outer walk, whose cursor must not be rewound.
  if (overflow_ > 0) return;
  if (active_[level_] != -1) cursors_[level_] = members_[active_[level_]];
}

Manager::BasicObj* GroupTable::Next() {
  // Being open here means an inner group was walked to its end or never begun, so its level is
  // popped and the outer walk goes on from its own cursor. At level 0 there is nothing to pop: a
  // Next without a Begin ends in the message box.
  if (open_) {
    open_ = false;
    if (overflow_ > 0) {
      --overflow_;
    } else if (--level_ < 0) {
      level_ = 0;
      open_ = true;
      ShowMessageBox("INVALID SCRIPT STACK", "ERROR");
      return nullptr;
    }
  }
  if (overflow_ > 0 || active_[level_] == -1 || cursors_[level_] == nullptr) {
    // Marks the walk as finished: the following SetActive reuses this level, and the following
    // Next pops it.
    open_ = true;
    return nullptr;
  }
  GroupMember* node = cursors_[level_];
  // Moved on before returning, so the caller may remove the returned object from the group at
  // once.
  cursors_[level_] = node->next;
  return node->object;
}

bool GroupTable::Exists() const { return overflow_ == 0 && active_[level_] != -1; }

float GroupTable::IsAlso(const char* a, const char* b) {
  GroupName keyA(a), keyB(b);
  // An operand may itself be "SHARED". It is renamed first, since the ClearGroup below would
  // otherwise delete the members about to be compared.
  if (keyA == kShared) {
    const int slot = FindName(kShared);
    if (slot >= 0) names_[slot] = GroupName("TEMPCOD1");
    keyA = GroupName("TEMPCOD1");
  }
  if (keyB == kShared) {
    const int slot = FindName(kShared);
    if (slot >= 0) names_[slot] = GroupName("TEMPCOD2");
    keyB = GroupName("TEMPCOD2");
  }
  ClearGroup("SHARED");
  const int slotA = keyA.IsEmpty() ? -1 : FindName(keyA);
  if (slotA < 0 || members_[slotA] == nullptr) {
    if (overflow_ == 0) active_[level_] = -1;
    return 0.0f;
  }
  // The matches are gathered first: adding to "SHARED" may take a slot the walk has not
  // reached yet.
  std::vector<Manager::BasicObj*> common;
  for (int slot = 0; slot < kGroups; ++slot) {
    if (keyB.IsEmpty() || names_[slot].IsEmpty() || !(names_[slot] == keyB)) continue;
    for (const GroupMember* m = members_[slot]; m != nullptr; m = m->next)
      for (const GroupMember* n = members_[slotA]; n != nullptr; n = n->next)
        if (n->object == m->object) common.push_back(m->object);
  }
  // Duplicates in the list are dropped by AddMember, and adding at the head reverses the order:
  // matches X, Y end up as Y, X.
  for (Manager::BasicObj* o : common) AddMember("SHARED", o);
  // Without a match the group does not exist, so this leaves no active group.
  SetActive("SHARED");
  return common.empty() ? 0.0f : 1.0f;
}

void GroupTable::CloseWalks() {
  if (overflow_ > 0) {
    overflow_ = 0;
  } else if (level_ > 0) {
    // The innermost group and its cursor move down to level 0. Overflow levels hold no group, so
    // in that case level 0 keeps its own.
    active_[0] = active_[level_];
    cursors_[0] = cursors_[level_];
  }
  level_ = 0;
  open_ = true;
}

GroupTable& Groups() {
  static GroupTable table;
  return table;
}

void AddObjectToGroup(const char* name, Manager::BasicObj* object) { Groups().AddMember(name, object); }

namespace {

// First word of a ship's name, at most 8 characters, in upper case.
GroupName NameGroup(const char* text) {
  char word[9] = {};
  // "Liberator Two" gives "LIBERATO" and "Red Two" gives "RED"; only the letters a to z are
  // changed.
  for (int i = 0; i < 8 && text[i] != '\0' && text[i] != ' '; ++i) {
    const char c = text[i];
    word[i] = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
  }
  return GroupName(word);
}

}  // namespace

// Removal comes before addition, so a ship whose first word stays the same leaves its group and
// rejoins it at the head. A null or empty name skips its half, which lets a ship gain its first
// name or lose its last.
void MoveObjectBetweenGroups(const char* oldName, const char* newName, Manager::BasicObj* object) {
  if (oldName != nullptr && oldName[0] != '\0') {
    const GroupName from = NameGroup(oldName);
    if (!from.IsEmpty()) {
      char text[9];
      from.ToText(text);
      Groups().RemoveMember(text, object);
    }
  }
  if (newName != nullptr && newName[0] != '\0') {
    const GroupName to = NameGroup(newName);
    if (!to.IsEmpty()) {
      char text[9];
      to.ToText(text);
      Groups().AddMember(text, object);
    }
  }
}

}  // namespace Script
