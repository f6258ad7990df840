// Object replication: the game packets of an object, the receive handler and the sending
// pass of the object manager.
#include "game/world/Replication.h"

#include <cmath>
#include <cstring>

#include "engine/core/ByteStream.h"
#include "engine/core/Console.h"
#include "game/world/BasicObj.h"
#include "game/world/Links.h"
#include "game/world/MissionFile.h"
#include "game/world/NamedCallTable.h"
#include "game/world/ObjectManager.h"

namespace Manager {

namespace {

// The byte sum of the written bytes (each as an unsigned value).
uint32_t ByteSum(const uint8_t* b, size_t n) {
  uint32_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum += b[i];
  return sum;
}

void Header(Core::ByteWriter& w, uint32_t id, uint8_t kind) {
  w.u8(kGamePacket);
  w.u32(id);
  w.u8(kind);
}

Math::Vector3 Column(const Math::Matrix4& m, int c) { return Math::Vector3(m.At(0, c), m.At(1, c), m.At(2, c)); }

void PutVector(Core::ByteWriter& w, const Math::Vector3& v) {
  w.f32(v.x);
  w.f32(v.y);
  w.f32(v.z);
}

Math::Vector3 GetVector(Core::ByteReader& r) {
  const float x = r.f32(), y = r.f32();
  return Math::Vector3(x, y, r.f32());
}

// A class's own part, appended when it fits the packet: false when it does not.
template <class Write>
bool AppendClassPart(Core::ByteWriter& w, Write write) {
  uint8_t scratch[kGamePacketBytes] = {};
  const uint32_t n = write(scratch);
  if (n > kGamePacketBytes - w.size()) return false;
  w.bytes(scratch, n);
  return true;
}

// An axis of an object's turn: a direction, of length 1 within the rounding of a turned body.
bool IsAxis(const Math::Vector3& v) { return std::fabs(Math::LengthSquared(v.x, v.y, v.z) - 1.0) <= 1e-3; }

}  // namespace


uint32_t BasicObj::WriteCreateMessage(uint8_t* buffer) {
  Core::ByteWriter w(buffer, kGamePacketBytes);
  Header(w, id_, kind_);
  if (!AppendClassPart(w, [&](uint8_t* out) { return WriteCreateData(out); })) return 0;
  return uint32_t(w.size());
}

uint32_t BasicObj::WriteStateMessage(uint8_t* buffer) {
  Core::ByteWriter w(buffer, kGamePacketBytes);
  Header(w, id_, kStatePacket);
  w.u8(0);
  uint8_t flags = kHasPosition | kHasVelocity;
  PutVector(w, GetPosition());
  PutVector(w, GetVelocity());
  // The axes go only when their bytes changed since they last went (the first time always:
  // the stored sum starts at 0).
  const Math::Matrix4 r = GetRotation();
  uint8_t axes[24];
  Core::ByteWriter a(axes, sizeof axes);
  PutVector(a, Column(r, 2));
  PutVector(a, Column(r, 1));
  const uint32_t sum = ByteSum(axes, 12) + ByteSum(axes + 12, 12);
  if (sum != axesChecksum_) {
    axesChecksum_ = sum;
    flags |= kHasAxes;
    w.bytes(axes, sizeof axes);
  }
  if (!AppendClassPart(w, [&](uint8_t* out) { return WriteUpdate(out); })) return 0;
  buffer[kHeaderBytes] = flags;
  return w.size() > kHeaderBytes ? uint32_t(w.size()) : 0;
}

// Read whole, then judged, then applied: a state that places the object at no place in the
// world, moves it past the world's reach in a second or turns it by axes that are no
// directions changes nothing.
bool BasicObj::ReadStateMessage(const uint8_t* bytes, uint32_t length) {
  Core::ByteReader r(bytes, length);
  r.skip(kHeaderBytes);
  const uint8_t flags = r.u8();
  const uint32_t need = 7 + ((flags & kHasPosition) ? 12 : 0) + ((flags & kHasVelocity) ? 12 : 0) + ((flags & kHasAxes) ? 24 : 0);
  if (!r.ok() || length < need) return false;
  const Math::Vector3 p = (flags & kHasPosition) ? GetVector(r) : Math::Vector3();
  const Math::Vector3 v = (flags & kHasVelocity) ? GetVector(r) : Math::Vector3();
  const Math::Vector3 z = (flags & kHasAxes) ? GetVector(r) : Math::Vector3(0.0f, 0.0f, 1.0f);
  const Math::Vector3 y = (flags & kHasAxes) ? GetVector(r) : Math::Vector3(0.0f, 1.0f, 0.0f);
  if (!MissionFile::WithinReach(p) || !MissionFile::WithinReach(v) || !IsAxis(z) || !IsAxis(y)) return false;
  if (flags & kHasPosition) SetPosition(p.x, p.y, p.z);
  if (flags & kHasVelocity) SetVelocity(v.x, v.y, v.z);
  if (flags & kHasAxes) {
    const Math::Vector3 x = Math::Vector3::Cross(y, z);
    SetRotation(Math::Matrix4(x.x, y.x, z.x, 0.0f, x.y, y.y, z.y, 0.0f, x.z, y.z, z.z, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f));
  }
  ReadUpdate(bytes + r.position(), uint32_t(length - r.position()));
  return true;
}

uint32_t BasicObj::WriteOwnerMessage(uint8_t* buffer) {
  Core::ByteWriter w(buffer, kGamePacketBytes);
  Header(w, id_, kStatePacket);
  if (!AppendClassPart(w, [&](uint8_t* out) { return WriteOwnerUpdate(out); })) return 0;
  return w.size() > kHeaderBytes ? uint32_t(w.size()) : 0;
}

void BasicObj::ReadOwnerMessage(const uint8_t* bytes, uint32_t length) {
  if (length < kHeaderBytes) return;
  ReadOwnerUpdate(bytes + kHeaderBytes, length - kHeaderBytes);
}

void ObjectManager::SetNetMode(uint8_t on, Factory factory, BeforeSend beforeSend, SendFilter filter) {
  Kernel::MutexLock hold(ObjActionLock());
  // A match's replication starts its round at the head of the list, owing nothing: the last
  // match's cursor, budget and timer say nothing of this one's objects.
  if (on && !netOn_) {
    hostCursor_ = clientCursor_ = 0;
    sendBudget_ = 0;
    sendTimer_ = 0.0f;
  }
  netOn_ = on;
  refusedStates_ = 0;
  factory_ = factory;
  beforeSend_ = beforeSend;
  sendFilter_ = filter;
}

void ObjectManager::SendRemove(uint32_t id, uint32_t reason) {
  uint8_t out[kHeaderBytes + 4];
  Core::ByteWriter w(out, sizeof out);
  w.u8(kGamePacket);
  w.u32(id);
  w.u8(kRemovePacket);
  w.u32(reason);
  World::ToMatch().SendToAllBut(-1, out, sizeof out);
}

void ObjectManager::OnGamePacket(uint8_t player, const uint8_t* bytes, uint32_t length) {
  // 1. Replication off: nothing, named calls included.
  if (!netOn_ || bytes == nullptr || length < kHeaderBytes || length > kGamePacketBytes || bytes[0] != kGamePacket) return;
  Core::ByteReader r(bytes, length);
  r.skip(1);
  const uint32_t id = r.u32();
  const uint8_t kind = r.u8();
  const bool host = World::ToMatch().HostsOrOffline();
  // 2. A named call goes on to the others first (before the lock), then runs here.
  if (kind == kCallPacket) {
    if (length < 8) return;
    if (host) World::ToMatch().SendToAllBut(player, bytes, length);
    const uint16_t number = r.u16();
    Kernel::MutexLock hold(ObjActionLock());
    TheNamedCalls.Dispatch(number, bytes + 8, length - 8);
    return;
  }
  Kernel::MutexLock hold(ObjActionLock());
  BasicObj* object = nullptr;
  for (int32_t i = 0; i < count_ && object == nullptr; ++i)
    if (objects_[size_t(i)]->id_ == id) object = objects_[size_t(i)];
  // 3. The host answers requests and takes owner updates.
  if (host) {
    if (object == nullptr) return;
    if (kind == 0 && length == kHeaderBytes) {
      uint8_t out[kGamePacketBytes];
      if (const uint32_t n = object->WriteCreateMessage(out)) World::ToMatch().SendTo(player, out, n);
    } else if (kind == kStatePacket) {
      object->ReadOwnerMessage(bytes, length);
    }
    return;
  }
  // 4. A client applies states and removals, asks for what it lacks and creates what comes.
  if (object != nullptr) {
    if (kind == kStatePacket) {
      // Said once a match: a host that sends one sends them with every pass.
      if (!object->ReadStateMessage(bytes, length) && refusedStates_++ == 0)
        Console::Print("Replication: refused an object's state cut short or of no place in the world; any more are only counted\n");
    } else if (kind == kRemovePacket) {
      if (length < kHeaderBytes + 4) return;
      RemoveObject(object, r.u32());
    }
    return;
  }
  if (kind == kStatePacket) {
    uint8_t ask[kHeaderBytes];
    Core::ByteWriter w(ask, sizeof ask);
    Header(w, id, 0);
    World::ToMatch().SendTo(0, ask, kHeaderBytes);
  } else if (kind < 128 && factory_ != nullptr) {
    // A kind the factory does not know makes nothing, and nothing is registered.
    if (BasicObj* made = factory_(kind, bytes + kHeaderBytes, length - kHeaderBytes)) RegisterWithId(made, id);
  }
}

void ObjectManager::SendingPass(float realSeconds) {
  if (!netOn_) return;
  // 1-3. At most every 0.05 s of real time, and only with more than 20 bytes of budget.
  sendTimer_ += realSeconds;
  if (!(sendTimer_ > 0.05f)) return;
  const bool host = World::ToMatch().HostsOrOffline();
  sendBudget_ += int32_t(std::ceil(sendTimer_ * (host ? 4096.0f : 1024.0f)));
  sendTimer_ = 0.0f;
  if (sendBudget_ <= 20 || count_ == 0) return;
  int32_t& cursor = host ? hostCursor_ : clientCursor_;
  if (cursor >= count_) cursor = 0;
  if (host && beforeSend_ != nullptr) beforeSend_();
  int32_t players[kGamePacketBytes];
  int32_t listed = 0;
  if (host)
    for (int32_t s = 1; s <= World::ToMatch().HighestSlot() && listed < int32_t(kGamePacketBytes); ++s)
      if (World::ToMatch().SlotConnected(s)) players[listed++] = s;
  // 4-5. From the cursor round the list once, until the budget runs out.
  int32_t i = cursor;
  do {
    BasicObj* o = objects_[size_t(i)];
    i = (i + 1) % count_;
    uint8_t out[kGamePacketBytes];
    if (host) {
      if (o->ownMode_ < 4) continue;
      const uint32_t n = o->WriteStateMessage(out);
      if (n == 0) continue;
      bool sent = false;
      for (int32_t k = 0; k < listed; ++k) {
        if (sendFilter_ != nullptr && !sendFilter_(o, uint8_t(players[k]))) continue;
        World::ToMatch().SendUdpTo(players[k], out, n);
        sent = true;
      }
      if (sent) sendBudget_ -= int32_t(n);
    } else {
      if (o->ownMode_ < 3) continue;
      const uint32_t n = o->WriteOwnerMessage(out);
      if (n == 0) continue;
      World::ToMatch().SendUdpTo(0, out, n);
      sendBudget_ -= int32_t(n);
    }
    if (sendBudget_ < 0) break;
  } while (i != cursor);
  cursor = i;
}

}  // namespace Manager
