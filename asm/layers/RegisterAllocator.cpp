/*
 * Keeps the values of memory locations in x86 registers while code is emitted, and leaves out
 * loads, stores and copies that prove needless. Requests look for a location among the bound
 * registers, then take a free one, and otherwise evict an old one through spillRecord before bind
 * takes it over. Emitted instructions come back through the x86 hook, which commits pending loads
 * and copies and marks written registers as modified. That flag later decides whether a spill
 * needs a store. Tables and switches are static, so state outlives a single call and is shared by
 * the whole process.
 */
#include "asm/layers/RegisterAllocator.h"

#include <cstring>
#include <utility>

#include "asm/layers/Conversions.h"

namespace Asm {

RegisterRecord RegisterAllocator::gpr_[8];
RegisterRecord RegisterAllocator::mmx_[8];
RegisterRecord RegisterAllocator::xmm_[8];
// When off, renameCopy neither swaps bindings nor records a pending copy, so register copies stay
// in the code.
bool RegisterAllocator::deadCopyDrop_ = true;
bool RegisterAllocator::deadLoadDrop_ = true;
bool RegisterAllocator::spillUndo_ = true;
// When off, captureState and restoreState both spill everything, so the two points agree because
// all values are in memory.
bool RegisterAllocator::stateCarry_ = true;
// When off, a spill stores even an unmodified value, unless its load was still pending and got
// dropped.
bool RegisterAllocator::cleanStoreSkip_ = true;
bool RegisterAllocator::autoEmms_ = false;

namespace {

constexpr std::uint32_t kTouched = 0xFFFFFFFFu;
// Leaves out 4 and 5 (esp and ebp). The registers with a byte form, 0 to 3, come first, so free
// ones are handed out before esi and edi.
constexpr int kGprOrder[] = {0, 1, 2, 3, 6, 7};
constexpr int kAllOrder[] = {0, 1, 2, 3, 4, 5, 6, 7};

const Operand kNullReference{};

// Compares by content, so the same identifier held in two separate strings still matches. Two
// nulls are equal through the pointer test; a single null differs from any text.
bool sameText(const char* a, const char* b)
{
    if (a == b) return true;
    if (!a || !b) return false;
    return std::strcmp(a, b) == 0;
}

constexpr std::uint32_t kGeneralKinds = Operand::REG32 | Operand::REG16 | Operand::REG8;

}  // namespace

RegisterAllocator::RegisterAllocator(Platform::Guest& guest) : Assembler(guest)
{
    resetTables();
}

RegisterAllocator::~RegisterAllocator()
{
    resetTables();
}

void RegisterAllocator::resetTables()
{
    for (int i = 0; i < 8; ++i) {
        gpr_[i] = RegisterRecord{};
        mmx_[i] = RegisterRecord{};
        xmm_[i] = RegisterRecord{};
    }
}

// The operand type is not compared, so requests of different widths for one address find the same
// record.
bool RegisterAllocator::sameLocation(const Operand& a, const Operand& b)
{
    return a.reg == b.reg && a.index == b.index && a.scale == b.scale && a.displacement == b.displacement &&
           sameText(a.reference, b.reference);
}

bool RegisterAllocator::isNullReference(const Operand& ref)
{
    return sameLocation(ref, kNullReference);
}

RegisterRecord* RegisterAllocator::table(Table t)
{
    switch (t) {
    case GPR: return gpr_;
    case MMX: return mmx_;
    case XMM: return xmm_;
    }
    return gpr_;
}

const int* RegisterAllocator::scanOrder(Table t, int& count)
{
    if (t == GPR) {
        count = 6;
        return kGprOrder;
    }
    count = 8;
    return kAllOrder;
}

// Ages the other registers in use by one step and makes this one the newest. After touching a, b
// and c in turn, a stands at 0xFFFFFFFD, b at 0xFFFFFFFE and c at 0xFFFFFFFF. Zero means free and
// must not be decremented, as it would wrap round to the newest value.
void RegisterAllocator::touch(Table t, int i)
{
    RegisterRecord* records = table(t);
    for (int j = 0; j < 8; ++j) {
        if (j != i && records[j].priority != 0) --records[j].priority;
    }
    records[i].priority = kTouched;
}

// Overwrites the record without storing what it held, so the caller must pass a free or just
// spilled register.
void RegisterAllocator::bind(Table t, int i, const Operand& ref, bool copy, int size)
{
    RegisterRecord& r = table(t)[i];
    r.reference = ref;
    r.size = size;
    touch(t, i);
    r.pendingLoad = nullptr;
    if (copy) {
        emitLoad(t, i);
    }
    // Has to come after the load: the load writes the register, so the x86 hook has just marked it
    // modified, although it now equals memory. Without a copy the flag stays false until the first
    // instruction writes the register.
    r.modified = false;
}

// The load runs through the virtual methods, so the move hooks and any emulation see it; the
// hooks commit nothing of this register's (it has no pending instruction yet), and the
// load's own encoding becomes the pending load.
void RegisterAllocator::emitLoad(Table t, int i)
{
    RegisterRecord& r = table(t)[i];
    const Operand ref = r.reference;
    Encoding* load = nullptr;
    switch (t) {
    case GPR:
        if (r.size == 1) load = mov(REG8(i), mem8At(ref));
        else if (r.size == 2) load = mov(REG16(i), mem16At(ref));
        else load = mov(REG32(i), mem32At(ref));
        break;
    case MMX: load = movq(MMREG(i), mem64At(ref)); break;
    case XMM:
        // A scalar moves 32 bits only. The packed form uses movaps, which needs a 16-byte aligned
        // slot.
        if (r.size == 4) load = movss(XMMREG(i), mem32At(ref));
        else load = movaps(XMMREG(i), mem128At(ref));
        break;
    }
    // From here the load is on trial: the next instruction naming the register commits it, while a
    // spill or discard before that can still switch it off.
    table(t)[i].pendingLoad = load;
}

// The store names the register as its second operand, so the x86 hook commits a load or copy still
// pending there before the value is read.
Encoding* RegisterAllocator::emitStore(Table t, int i)
{
    RegisterRecord& r = table(t)[i];
    const Operand ref = r.reference;
    switch (t) {
    case GPR:
        if (r.size == 1) return mov(mem8At(ref), REG8(i));
        if (r.size == 2) return mov(mem16At(ref), REG16(i));
        return mov(mem32At(ref), REG32(i));
    case MMX: return movq(mem64At(ref), MMREG(i));
    case XMM:
        if (r.size == 4) return movss(mem32At(ref), XMMREG(i));
        return movaps(mem128At(ref), XMMREG(i));
    }
    return nullptr;
}

// The first register in scan order bound to `ref`; for the null reference, the first free or
// claimed register.
int RegisterAllocator::held(Table t, const Operand& ref)
{
    int count = 0;
    const int* order = scanOrder(t, count);
    RegisterRecord* records = table(t);
    for (int n = 0; n < count; ++n) {
        const int i = order[n];
        if (sameLocation(records[i].reference, ref)) return i;
    }
    return -1;
}

// Picks the register to evict, normally the one touched longest ago. An unmodified register can
// win over an older modified one, because giving it up costs no store. It is considered only if it
// was older than those scanned before it.
int RegisterAllocator::chooseVictim(Table t)
{
    int count = 0;
    const int* order = scanOrder(t, count);
    RegisterRecord* records = table(t);
    int best = order[0];
    int clean = -1;
    std::uint32_t lowest = kTouched;
    for (int n = 0; n < count; ++n) {
        const int i = order[n];
        if (records[i].priority < lowest) {
            lowest = records[i].priority;
            best = i;
            // The limit protects registers handed out recently. On the third request after its
            // touch a register stands at 0xFFFFFFFD, which is not below kTouched - 2; on the
            // fourth it is at 0xFFFFFFFC and may go.
            if (!records[i].modified && records[i].priority < kTouched - 2) clean = i;
        }
    }
    return clean >= 0 ? clean : best;
}

// Tries a register already bound to the location, then a free one, then a victim. A null reference
// without copy matches the first register that has no binding, and the touch then marks it as in
// use.
int RegisterAllocator::request(Table t, const Operand& ref, bool copy, int size)
{
    if (copy && isNullReference(ref)) throw Error("Cannot dereference 0");
    // A hit ignores copy and size: the register already stands for the location, and memory may be
    // older than it.
    if (int i = held(t, ref); i >= 0) {
        touch(t, i);
        return i;
    }
    int count = 0;
    const int* order = scanOrder(t, count);
    RegisterRecord* records = table(t);
    for (int n = 0; n < count; ++n) {
        const int i = order[n];
        // Claimed registers have no binding either, but their priority is not zero, so they are
        // passed over here.
        if (records[i].priority == 0) {
            bind(t, i, ref, copy, size);
            return i;
        }
    }
    const int victim = chooseVictim(t);
    // Must precede bind, which overwrites the reference that the store needs as its address.
    spillRecord(t, victim);
    bind(t, victim, ref, copy, size);
    return victim;
}

REG32 RegisterAllocator::allocate32(const Operand& ref, bool copy, int size)
{
    return REG32(request(GPR, ref, copy, size));
}

REG16 RegisterAllocator::allocate16(const Operand& ref, bool copy)
{
    return REG16(request(GPR, ref, copy, 2));
}

REG8 RegisterAllocator::allocate8(const Operand& ref, bool copy)
{
    // The request may return 6 or 7. If it has just loaded that register, the spill below switches
    // the load off again while deadLoadDrop_ is on.
    const int r = request(GPR, ref, copy, 1);
    if (r < 4) return REG8(r);
    // esi and edi have no byte form: move the binding into one of eax..ebx.
    spillRecord(GPR, r);
    int target = 0;
    std::uint32_t lowest = kTouched;
    // A free register has priority 0 and wins; otherwise the one touched longest ago goes,
    // modified or not.
    for (int i = 0; i < 4; ++i) {
        if (gpr_[i].priority < lowest) {
            lowest = gpr_[i].priority;
            target = i;
        }
    }
    spillRecord(GPR, target);
    bind(GPR, target, ref, copy, 1);
    return REG8(target);
}

MMREG RegisterAllocator::allocate64(const Operand& ref, bool copy)
{
    return MMREG(request(MMX, ref, copy, 0));
}

// The recorded size, 4 or 0, decides between movss and movaps for the load now and for the store
// at a later spill.
XMMREG RegisterAllocator::allocate128(const Operand& ref, bool copy, bool scalar)
{
    return XMMREG(request(XMM, ref, copy, scalar ? 4 : 0));
}

XMMREG RegisterAllocator::allocateScalar(const Operand& ref, bool copy, bool scalar)
{
    return allocate128(ref, copy, scalar);
}

// Never loads: a location without a register is returned as a memory operand.
R_M32 RegisterAllocator::operand32(const Operand& ref, int)
{
    if (isNullReference(ref)) throw Error("Cannot dereference 0");
    if (int i = held(GPR, ref); i >= 0) {
        // Counts as a use, so requests for the other operands of the same instruction do not evict
        // this register.
        touch(GPR, i);
        return asRegOrMem<R_M32>(REG32(i));
    }
    return asRegOrMem<R_M32>(mem32At(ref));
}

R_M16 RegisterAllocator::operand16(const Operand& ref)
{
    const R_M32 o = operand32(ref);
    if (o.isReg()) return asRegOrMem<R_M16>(REG16(o.reg));
    return asRegOrMem<R_M16>(mem16At(o));
}

R_M8 RegisterAllocator::operand8(const Operand& ref)
{
    const R_M32 o = operand32(ref);
    if (o.isReg()) {
        // A byte variable lives in eax..ebx (allocate8); any other register has no byte form.
        if (o.reg < 4) return asRegOrMem<R_M8>(REG8(o.reg));
        // The spill brings memory up to date first. The result is then built from ref, because o
        // names a register and no longer carries the address.
        spillRecord(GPR, o.reg);
        return asRegOrMem<R_M8>(mem8At(ref));
    }
    return asRegOrMem<R_M8>(mem8At(o));
}

R_M64 RegisterAllocator::operand64(const Operand& ref)
{
    if (isNullReference(ref)) throw Error("Cannot dereference 0");
    if (int i = held(MMX, ref); i >= 0) {
        touch(MMX, i);
        return asRegOrMem<R_M64>(MMREG(i));
    }
    return asRegOrMem<R_M64>(mem64At(ref));
}

R_M128 RegisterAllocator::operand128(const Operand& ref, bool)
{
    if (isNullReference(ref)) throw Error("Cannot dereference 0");
    if (int i = held(XMM, ref); i >= 0) {
        touch(XMM, i);
        return asRegOrMem<R_M128>(XMMREG(i));
    }
    return asRegOrMem<R_M128>(mem128At(ref));
}

XMM32 RegisterAllocator::operandScalar(const Operand& ref, bool scalar)
{
    const R_M128 o = operand128(ref, scalar);
    if (o.isReg()) return asRegOrMem<XMM32>(o);
    // A scalar reads 32 bits of its slot.
    return asRegOrMem<XMM32>(mem32At(o));
}

void RegisterAllocator::discardRecord(Table t, int i)
{
    RegisterRecord& r = table(t)[i];
    // Read before the priority is cleared, so that discarding an already free register, as
    // discardAll does, emits no emms.
    const bool wasInUse = r.priority != 0;
    if (r.pendingLoad && deadLoadDrop_) {
        r.pendingLoad->disable();
        r.pendingLoad = nullptr;
    }
    if (r.pendingCopy && deadCopyDrop_) {
        r.pendingCopy->disable();
        r.pendingCopy = nullptr;
    }
    r.reference = kNullReference;
    r.size = 0;
    r.priority = 0;
    // MMX shares its registers with the x87 unit, so emms is due once the last MMX register is
    // given up. Only discards do this; spillRecord emits none.
    if (t == MMX && wasInUse && autoEmms_) {
        bool anyInUse = false;
        for (const RegisterRecord& m : mmx_) anyInUse = anyInUse || m.priority != 0;
        if (!anyInUse) {
            emms();
            // Also clears what the discards left behind, such as the modified flags.
            for (RegisterRecord& m : mmx_) m = RegisterRecord{};
        }
    }
}

// Frees the register and returns the store, or null if none was emitted. A load still pending is
// switched off, a modified value is stored, and an unmodified one is simply forgotten.
Encoding* RegisterAllocator::spillRecord(Table t, int i)
{
    RegisterRecord& r = table(t)[i];
    if (r.pendingLoad && deadLoadDrop_) {
        // Loaded and never used: memory still holds the value.
        r.pendingLoad->disable();
        r = RegisterRecord{};
        return nullptr;
    }
    Encoding* store = nullptr;
    // A claimed register has a null reference, so there is no address to store to and nothing is
    // emitted.
    if (!isNullReference(r.reference) && (r.modified || !cleanStoreSkip_)) store = emitStore(t, i);
    // Cleared only after emitStore, which reads the reference and size from this record.
    table(t)[i] = RegisterRecord{};
    return store;
}

namespace {

// A 32-bit register operand is also an address expression (ebp + 8): one that is not a bare
// allocatable register names a location, not a register.
bool isAddressExpression(const REG32& reg)
{
    return reg.reg == 4 || reg.reg == 5 || reg.reg < 0 || reg.index != -1 || reg.displacement != 0 ||
           reg.reference != nullptr;
}

}  // namespace

void RegisterAllocator::discard(const REG32& reg)
{
    // The cast selects the reference overload; without it the call would come back here endlessly.
    if (isAddressExpression(reg)) return discard(static_cast<const Operand&>(reg));
    discardRecord(GPR, index(reg.reg));
}
void RegisterAllocator::discard(const MMREG& reg) { discardRecord(MMX, index(reg.reg)); }
void RegisterAllocator::discard(const XMMREG& reg) { discardRecord(XMM, index(reg.reg)); }
Encoding* RegisterAllocator::spill(const REG32& reg)
{
    if (isAddressExpression(reg)) {
        // This overload may release several registers, so there is no single store to return.
        spill(static_cast<const Operand&>(reg));
        return nullptr;
    }
    return spillRecord(GPR, index(reg.reg));
}
Encoding* RegisterAllocator::spill(const MMREG& reg) { return spillRecord(MMX, index(reg.reg)); }
Encoding* RegisterAllocator::spill(const XMMREG& reg) { return spillRecord(XMM, index(reg.reg)); }

// Searches all three tables because a request looks only in its own, so one location can be bound
// in several. Passing the null reference releases claimed registers.
void RegisterAllocator::discard(const Operand& ref)
{
    for (int i : kGprOrder) {
        if (sameLocation(gpr_[i].reference, ref)) discardRecord(GPR, i);
    }
    for (int i = 0; i < 8; ++i) {
        if (sameLocation(mmx_[i].reference, ref)) discardRecord(MMX, i);
    }
    for (int i = 0; i < 8; ++i) {
        if (sameLocation(xmm_[i].reference, ref)) discardRecord(XMM, i);
    }
}

void RegisterAllocator::spill(const Operand& ref)
{
    for (int i : kGprOrder) {
        if (sameLocation(gpr_[i].reference, ref)) spillRecord(GPR, i);
    }
    for (int i = 0; i < 8; ++i) {
        if (sameLocation(mmx_[i].reference, ref)) spillRecord(MMX, i);
    }
    for (int i = 0; i < 8; ++i) {
        if (sameLocation(xmm_[i].reference, ref)) spillRecord(XMM, i);
    }
}

void RegisterAllocator::discardAll()
{
    for (int i : kGprOrder) discardRecord(GPR, i);
    for (int i = 0; i < 8; ++i) discardRecord(MMX, i);
    for (int i = 0; i < 8; ++i) discardRecord(XMM, i);
}

// Makes pending loads and copies permanent and marks every record modified, so later spills store
// each bound value. Free records get the flag too, but without a reference it leads to no store.
void RegisterAllocator::treatAllAsWritten()
{
    for (int i = 0; i < 8; ++i) {
        if (i != 4 && i != 5) commitRecord(GPR, i, true);
        commitRecord(MMX, i, true);
        commitRecord(XMM, i, true);
    }
}

void RegisterAllocator::spillAll()
{
    // Stops the spills below from dropping pending loads or skipping unmodified values, so every
    // binding is written to memory.
    treatAllAsWritten();
    for (int i = 0; i < 8; ++i) {
        spillRecord(GPR, i);
        spillRecord(MMX, i);
        spillRecord(XMM, i);
    }
}

void RegisterAllocator::spillMmx()
{
    for (int i = 0; i < 8; ++i) spillRecord(MMX, i);
}

void RegisterAllocator::spillMmxExcept(const MMREG& keep)
{
    for (int i = 0; i < 8; ++i) {
        if (i != keep.reg) spillRecord(MMX, i);
    }
    // Only marks the x87 tags empty; the contents of the kept register and its binding remain.
    emms();
}

// Takes a snapshot of the bindings that restoreState can later re-establish, so that code reached
// from both points finds the same values in the same registers.
AllocationState RegisterAllocator::captureState()
{
    if (!stateCarry_) {
        spillAll();
        return AllocationState{};
    }
    // Done before copying, so the snapshot holds no pending instructions and code already emitted
    // cannot be switched off through it.
    treatAllAsWritten();
    AllocationState state;
    for (int i = 0; i < 8; ++i) {
        state.gpr[static_cast<std::size_t>(i)] = gpr_[i];
        state.mmx[static_cast<std::size_t>(i)] = mmx_[i];
        state.xmm[static_cast<std::size_t>(i)] = xmm_[i];
    }
    return state;
}

void RegisterAllocator::restoreState(const AllocationState& state)
{
    if (!stateCarry_) {
        spillAll();
        return;
    }
    treatAllAsWritten();
    // All differing registers are spilled before any is loaded. If eax holds A and the state wants
    // A in ecx, this loop stores A from eax and the next one loads it into ecx.
    for (int i = 0; i < 8; ++i) {
        const std::size_t s = static_cast<std::size_t>(i);
        if (!sameLocation(gpr_[i].reference, state.gpr[s].reference)) spillRecord(GPR, i);
        if (!sameLocation(mmx_[i].reference, state.mmx[s].reference)) spillRecord(MMX, i);
        if (!sameLocation(xmm_[i].reference, state.xmm[s].reference)) spillRecord(XMM, i);
    }
    for (int i = 0; i < 8; ++i) {
        const std::size_t s = static_cast<std::size_t>(i);
        // A register without a binding in the state needs no load; the first loop has already
        // emptied it.
        if (!sameLocation(gpr_[i].reference, state.gpr[s].reference) && !isNullReference(state.gpr[s].reference))
            bind(GPR, i, state.gpr[s].reference, true, state.gpr[s].size);
        if (!sameLocation(mmx_[i].reference, state.mmx[s].reference) && !isNullReference(state.mmx[s].reference))
            bind(MMX, i, state.mmx[s].reference, true, 0);
        if (!sameLocation(xmm_[i].reference, state.xmm[s].reference) && !isNullReference(state.xmm[s].reference))
            bind(XMM, i, state.xmm[s].reference, true, state.xmm[s].size != 0 ? 4 : 0);
    }
    // Commits the loads just emitted. The code that follows relies on them, so a later spill or
    // discard must not switch them off.
    treatAllAsWritten();
}

// Leaves the register with a null reference but a nonzero priority. It ages like the others, so it
// can be evicted once enough later touches have passed, and then without a store.
void RegisterAllocator::claim(const REG32& reg)
{
    const int i = index(reg.reg);
    spillRecord(GPR, i);
    touch(GPR, i);
}

void RegisterAllocator::reserve(const Operand& op)
{
    auto touchGeneral = [&](int i) {
        // Memory operands may lack a base or index, given as -1, and esp and ebp are never handed
        // out, so these are ignored.
        if (i >= 0 && i < 8 && i != 4 && i != 5) touch(GPR, i);
    };
    if (Operand::isMem(op.type)) {
        touchGeneral(op.reg);
        touchGeneral(op.index);
    } else if (Operand::isSubtypeOf(op.type, kGeneralKinds)) {
        touchGeneral(Operand::isSubtypeOf(op.type, Operand::REG8) && op.reg >= 4 ? op.reg - 4 : op.reg);
    }
}

// Called when an instruction names the register, which makes its pending load and copy necessary.
// A read leaves the modified flag as it is, since an earlier write may still be waiting for its
// store.
void RegisterAllocator::commitRecord(Table t, int i, bool written)
{
    RegisterRecord& r = table(t)[i];
    if (r.pendingCopy) {
        r.pendingCopy->enable();
        r.pendingCopy = nullptr;
    }
    if (r.pendingLoad) {
        r.pendingLoad->enable();
        r.pendingLoad = nullptr;
    }
    if (written) r.modified = true;
}

namespace {

// The general-table record of a register operand: the byte registers ah..bh share the records
// of eax..ebx, whose upper bytes they are.
int generalRecordOf(const Operand& op)
{
    // For example, dh is byte register 6 and belongs to record 2, edx.
    if (Operand::isSubtypeOf(op.type, Operand::REG8) && op.reg >= 4) return op.reg - 4;
    return op.reg;
}

}  // namespace

// Commits the registers behind a destination operand. Pending work is kept even though the
// register is written, because many instructions, such as add, read their destination too; moves
// that replace the whole register call dropDead beforehand.
void RegisterAllocator::commitWritten(const Operand& op)
{
    const std::uint32_t t = op.type;
    if (t == 0 || Operand::isVoid(t) || Operand::isImm(t) || t == Operand::REF || Operand::isStr(t)) return;
    if (Operand::isMem(t)) {
        // Storing through an address reads its base and index, so their pending loads must stay,
        // but the registers themselves are not modified.
        if (op.reg != -1) commitRead(REG32(op.reg));
        if (op.index != -1) commitRead(REG32(op.index));
        return;
    }
    if (Operand::isSubtypeOf(t, kGeneralKinds)) {
        const int i = generalRecordOf(op);
        if (i < 0 || i > 7) return;
        // A bare 32-bit register used as an address expression reaches here as well.
        if (i == 4 || i == 5) return;
        commitRecord(GPR, i, true);
        return;
    }
    if (t == Operand::MMREG) {
        commitRecord(MMX, index(op.reg), true);
        return;
    }
    if (t == Operand::XMMREG) {
        commitRecord(XMM, index(op.reg), true);
        return;
    }
    // Floating-point stack registers have no table here, so there is nothing to commit.
    if (Operand::isSubtypeOf(t, Operand::FPUREG)) return;
    if (Operand::isReg(t)) throw Error("Internal error in '%s'", kSignatureUnavailable);
}

// The counterpart for source operands: it keeps pending work but does not mark the register
// modified. For memory operands the recursion ends after one level, since base and index are plain
// registers.
void RegisterAllocator::commitRead(const Operand& op)
{
    const std::uint32_t t = op.type;
    if (t == 0 || Operand::isVoid(t) || Operand::isImm(t) || t == Operand::REF || Operand::isStr(t)) return;
    if (Operand::isMem(t)) {
        if (op.reg != -1) commitRead(REG32(op.reg));
        if (op.index != -1) commitRead(REG32(op.index));
        return;
    }
    if (Operand::isSubtypeOf(t, kGeneralKinds)) {
        const int i = generalRecordOf(op);
        if (i < 0 || i > 7 || i == 4 || i == 5) return;
        commitRecord(GPR, i, false);
        return;
    }
    if (t == Operand::MMREG) {
        commitRecord(MMX, index(op.reg), false);
        return;
    }
    if (t == Operand::XMMREG) {
        commitRecord(XMM, index(op.reg), false);
        return;
    }
    if (Operand::isSubtypeOf(t, Operand::FPUREG)) return;
    if (Operand::isReg(t)) throw Error("Internal error in '%s'", kSignatureUnavailable);
}

// Commits before encoding and without looking at the row, so the first operand counts as written
// even if the instruction only reads it; the price is at most an extra store.
Encoding* RegisterAllocator::x86(int row, const Operand& first, const Operand& second, const Operand& third)
{
    commitWritten(first);
    commitRead(second);
    return Assembler::x86(row, first, second, third);
}

// Leaves the pending pointers in place, since they belong to instructions that write the physical
// register and not to the location bound to it.
void RegisterAllocator::swapBindings(Table t, int a, int b)
{
    RegisterRecord* records = table(t);
    std::swap(records[a].reference, records[b].reference);
    std::swap(records[a].priority, records[b].priority);
    std::swap(records[a].size, records[b].size);
    std::swap(records[a].modified, records[b].modified);
}

// Runs before the new move is emitted, because the x86 hook would otherwise commit the pending
// work as part of that move's write. The binding itself stays.
void RegisterAllocator::dropDead(Table t, int i)
{
    RegisterRecord& r = table(t)[i];
    if (r.pendingLoad && deadLoadDrop_) {
        r.pendingLoad->disable();
        r.pendingLoad = nullptr;
    }
    if (r.pendingCopy && deadCopyDrop_) {
        r.pendingCopy->disable();
        r.pendingCopy = nullptr;
    }
}

// A register-to-register copy between two bound registers: the bindings swap instead, and
// the copy stays pending so that it can be dropped when its destination dies unread.
void RegisterAllocator::renameCopy(Table t, int di, int si, Encoding* copy)
{
    RegisterRecord* records = table(t);
    // Without two bindings there is nothing to exchange, so the copy simply remains in the code.
    if (isNullReference(records[di].reference) || isNullReference(records[si].reference)) return;
    if (copy && deadCopyDrop_) {
        // Take D in eax, an unmodified S in ecx, and mov eax, ecx. The hook has marked eax
        // modified; after the swap ecx stands for D and is modified, while eax stands for S and is
        // unmodified. The copy now matters only if S is read from eax.
        swapBindings(t, di, si);
        records[di].pendingCopy = copy;
    }
}

// The three move families differ only in their register class: a copy between registers
// is emitted at once but renames the bindings and stays pending (so it can be switched off
// when its destination dies unread); a load into a register first lets the register's dead
// pending work go.
template <typename Emit>
Encoding* RegisterAllocator::copyRegister(Table t, int di, int si, Emit emit)
{
    if (isBindable(t, di)) dropDead(t, di);
    // Passing through the x86 hook commits both registers, so neither has a load pending when the
    // bindings swap. The new pending copy can be recorded only afterwards, or the hook would clear
    // it at once.
    Encoding* e = emit();
    if (isBindable(t, di) && isBindable(t, si)) renameCopy(t, di, si, e);
    // Null although a move was emitted; its Encoding is kept only in pendingCopy, if renameCopy
    // recorded it.
    return nullptr;
}

template <typename Emit>
Encoding* RegisterAllocator::loadRegister(Table t, int di, Emit emit)
{
    if (isBindable(t, di)) dropDead(t, di);
    return emit();
}

Encoding* RegisterAllocator::mov(REG32 d, REG32 s)
{
    if (d.reg == s.reg) return nullptr;
    // The qualified call reaches the base encoder directly; an unqualified one would select this
    // override again.
    return copyRegister(GPR, index(d.reg), index(s.reg), [&] { return Assembler::mov(d, s); });
}

// Only the 32-bit general moves are handled this way. Byte and word moves leave the other bits of
// the register alone, so earlier pending work may still be needed.
Encoding* RegisterAllocator::mov(REG32 d, MEM32 s)
{
    return loadRegister(GPR, index(d.reg), [&] { return Assembler::mov(d, s); });
}

// Sorts the operand into the register or the memory overload, so that either form gets its
// tracking.
Encoding* RegisterAllocator::mov(REG32 d, R_M32 s)
{
    if (Operand::isSubtypeOf(s.type, Operand::REG32)) return mov(d, asReg32(s));
    return mov(d, mem32At(s));
}

Encoding* RegisterAllocator::movq(MMREG d, MMREG s)
{
    if (d == s) return nullptr;
    return copyRegister(MMX, index(d.reg), index(s.reg), [&] { return Assembler::movq(d, s); });
}

Encoding* RegisterAllocator::movq(MMREG d, MEM64 s)
{
    return loadRegister(MMX, index(d.reg), [&] { return Assembler::movq(d, s); });
}

Encoding* RegisterAllocator::movq(MMREG d, R_M64 s)
{
    if (Operand::isSubtypeOf(s.type, Operand::MMREG)) return movq(d, asMmreg(s));
    return movq(d, mem64At(s));
}

// A copy onto itself emits nothing and commits nothing, so a load pending on the register remains
// pending.
Encoding* RegisterAllocator::movaps(XMMREG d, XMMREG s)
{
    if (d == s) return nullptr;
    return copyRegister(XMM, index(d.reg), index(s.reg), [&] { return Assembler::movaps(d, s); });
}

Encoding* RegisterAllocator::movaps(XMMREG d, MEM128 s)
{
    // The returned Encoding is what emitLoad records as the pending load when the allocator itself
    // asked for the move.
    return loadRegister(XMM, index(d.reg), [&] { return Assembler::movaps(d, s); });
}

Encoding* RegisterAllocator::movaps(XMMREG d, R_M128 s)
{
    if (Operand::isSubtypeOf(s.type, Operand::XMMREG)) return movaps(d, asXmmreg(s));
    return movaps(d, mem128At(s));
}

}  // namespace Asm
