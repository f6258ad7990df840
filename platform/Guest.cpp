#include "platform/Guest.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <atomic>
#include <sys/mman.h>
#include <unicorn/unicorn.h>

namespace Platform {

namespace {

constexpr std::uint32_t kStubBytes = 16;
// The emulator's "until" address. After every run the emulator drops what it translated at that
// address, and the next run translates it again: an address that is never code (no memory is
// mapped there) makes that a no-op. Calls end on the sentinel's HLT instead.
constexpr std::uint64_t kNeverCode = Guest::kBase - Guest::kPageSize;
constexpr std::uint16_t kControlWord = 0x027F;  // all exceptions masked, 53-bit precision

// The x87 80-bit format as the emulator hands it out, turned into a double.
double extendedToDouble(const std::uint8_t* b)
{
    std::uint64_t mantissa = 0;
    for (int i = 7; i >= 0; --i) mantissa = (mantissa << 8) | b[i];
    const int exponent = ((b[9] & 0x7F) << 8) | b[8];
    const bool negative = (b[9] & 0x80) != 0;
    double value;
    if (exponent == 0 && mantissa == 0) {
        value = 0.0;
    } else if (exponent == 0x7FFF) {
        value = (mantissa << 1) == 0 ? INFINITY : NAN;
    } else {
        value = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
    }
    return negative ? -value : value;
}

std::string describe(const char* what, std::uint32_t address)
{
    char text[128];
    std::snprintf(text, sizeof text, "%s at 0x%08X", what, address);
    return text;
}

}  // namespace

std::unique_ptr<Guest> Guest::Create(std::string* error)
{
    std::unique_ptr<Guest> guest(new Guest());
    if (!guest->start(error)) return nullptr;
    return guest;
}

bool Guest::start(std::string* error)
{
    static std::atomic<std::uint64_t> lastSerial{0};
    serial_ = ++lastSerial;
    void* memory = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        if (error) *error = "guest arena: out of memory";
        return false;
    }
    memory_ = memory;
    if (uc_open(UC_ARCH_X86, UC_MODE_32, &uc_) != UC_ERR_OK) {
        uc_ = nullptr;  // the destructor closes what was opened and unmaps the arena
        if (error) *error = "guest arena: cannot start the emulator";
        return false;
    }
    if (uc_mem_map_ptr(uc_, kBase, kSize, UC_PROT_ALL, memory_) != UC_ERR_OK) {
        if (error) *error = "guest arena: the emulator cannot map the arena";
        return false;
    }
    free_[0] = kSize;
    // Address 0 of the arena stays unused so that no allocation is ever the guest address kBase + 0
    // confused with a failed one.
    allocate(64);
    // Code lives on pages of its own (allocateCode), so that no store into data lands on a page
    // of translated code.
    stackTop_ = allocate(kStackSize, kPageSize) + kStackSize;
    stubs_ = allocateCode(kMaxNatives * kStubBytes);
    startStub_ = allocateCode(64);
    sentinel_ = startStub_ + 32;
    host(sentinel_, 1)[0] = 0xF4;  // HLT: a call returns here, and emulation stops
    entryCell_ = allocate(4);
    const GuestAddress controlWord = allocate(4);
    writeU32(controlWord, kControlWord);
    std::uint8_t startCode[] = {
        0xDB, 0xE3,                    // FNINIT
        0xD9, 0x2D, 0, 0, 0, 0,        // FLDCW [controlWord]
        0xFF, 0x25, 0, 0, 0, 0,        // JMP [entryCell]
    };
    std::memcpy(startCode + 4, &controlWord, 4);
    std::memcpy(startCode + 10, &entryCell_, 4);
    write(startStub_, startCode, sizeof startCode);

    // Only the native stubs are hooked instruction by instruction; the budget is counted a
    // translated block at a time, which costs one callback per block instead of one per
    // instruction.
    uc_hook hook;
    if (uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&Guest::codeHook), this, stubs_,
                    stubs_ + kMaxNatives * kStubBytes - 1) != UC_ERR_OK ||
        uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&Guest::blockHook), this, kBase,
                    kBase + kSize - 1) != UC_ERR_OK) {
        if (error) *error = "guest arena: the emulator refuses the instruction counter";
        return false;
    }
    return true;
}

Guest::~Guest()
{
    for (uc_context* context : saved_) uc_context_free(context);
    if (uc_) uc_close(uc_);
    if (memory_) munmap(memory_, kSize);
}

GuestAddress Guest::allocate(std::uint32_t size, std::uint32_t alignment)
{
    if (size == 0) size = 1;
    if (alignment < 16) alignment = 16;
    if ((alignment & (alignment - 1)) != 0) return 0;
    size = (size + 15u) & ~15u;
    for (auto it = free_.begin(); it != free_.end(); ++it) {
        const std::uint32_t start = it->first;
        const std::uint32_t aligned = (start + alignment - 1) & ~(alignment - 1);
        const std::uint64_t end = static_cast<std::uint64_t>(start) + it->second;
        if (aligned + static_cast<std::uint64_t>(size) > end) continue;
        free_.erase(it);
        if (aligned > start) free_[start] = aligned - start;
        const std::uint32_t tail = static_cast<std::uint32_t>(end - (aligned + size));
        if (tail > 0) free_[aligned + size] = tail;
        used_[aligned] = size;
        std::memset(static_cast<std::uint8_t*>(memory_) + aligned, 0, size);
        return kBase + aligned;
    }
    return 0;
}

GuestAddress Guest::allocateCode(std::uint32_t size)
{
    if (size == 0) size = 1;
    if (size > kSize) return 0;
    return allocate((size + kPageSize - 1) / kPageSize * kPageSize, kPageSize);
}

void Guest::release(GuestAddress address)
{
    if (address < kBase) return;
    auto it = used_.find(address - kBase);
    if (it == used_.end()) return;
    std::uint32_t start = it->first;
    std::uint32_t size = it->second;
    used_.erase(it);
    auto next = free_.lower_bound(start);
    if (next != free_.end() && next->first == start + size) {
        size += next->second;
        next = free_.erase(next);
    }
    if (next != free_.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second == start) {
            prev->second += size;
            return;
        }
    }
    free_[start] = size;
}

std::uint32_t Guest::bytesInUse() const
{
    std::uint32_t total = 0;
    for (const auto& block : used_) total += block.second;
    return total;
}

std::uint8_t* Guest::host(GuestAddress address, std::uint32_t size)
{
    if (address < kBase) return nullptr;
    const std::uint64_t offset = address - kBase;
    if (offset + size > kSize) return nullptr;
    return static_cast<std::uint8_t*>(memory_) + offset;
}

const std::uint8_t* Guest::host(GuestAddress address, std::uint32_t size) const
{
    return const_cast<Guest*>(this)->host(address, size);
}

GuestAddress Guest::guest(const void* pointer) const
{
    const auto* p = static_cast<const std::uint8_t*>(pointer);
    const auto* base = static_cast<const std::uint8_t*>(memory_);
    if (p < base || p >= base + kSize) return 0;
    return kBase + static_cast<std::uint32_t>(p - base);
}

bool Guest::read(GuestAddress address, void* out, std::uint32_t size) const
{
    const std::uint8_t* p = host(address, size);
    if (!p) return false;
    std::memcpy(out, p, size);
    return true;
}

bool Guest::write(GuestAddress address, const void* data, std::uint32_t size)
{
    std::uint8_t* p = host(address, size);
    if (!p) return false;
    std::memcpy(p, data, size);
    return true;
}

void Guest::invalidateCode(GuestAddress address, std::uint32_t size)
{
    if (size == 0 || !host(address, size)) return;
    uc_ctl_remove_cache(uc_, address, static_cast<std::uint64_t>(address) + size);
    blockInstructions_.clear();
    for (BlockCount& recent : recentBlocks_) recent = BlockCount();
}

bool Guest::readU32(GuestAddress address, std::uint32_t& value) const
{
    std::uint8_t b[4];
    if (!read(address, b, 4)) return false;
    value = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    return true;
}

bool Guest::writeU32(GuestAddress address, std::uint32_t value)
{
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                               static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    return write(address, b, 4);
}

GuestAddress Guest::addNative(Native function, int argCount, bool returnsFloat)
{
    if (natives_.size() >= static_cast<std::size_t>(kMaxNatives) || argCount < 0 || argCount > 64) return 0;
    const GuestAddress cell = allocate(4);
    if (cell == 0) return 0;
    const GuestAddress entry = stubs_ + static_cast<GuestAddress>(natives_.size()) * kStubBytes;
    // The hook catches the entry; the host result then travels through the cell into st0.
    std::uint8_t code[kStubBytes];
    std::memset(code, 0xCC, sizeof code);
    code[0] = 0x90;
    int n = 1;
    if (returnsFloat) {
        code[n++] = 0xD9;  // FLD dword [cell]
        code[n++] = 0x05;
        std::memcpy(code + n, &cell, 4);
        n += 4;
    }
    code[n] = 0xC3;
    write(entry, code, sizeof code);
    invalidateCode(entry, sizeof code);
    natives_.push_back({std::move(function), argCount, returnsFloat, entry, cell});
    return entry;
}

std::uint32_t Guest::instructionsIn(GuestAddress address, std::uint32_t size)
{
    BlockCount& recent = recentBlocks_[(address ^ (address >> 9)) % kRecentBlocks];
    if (recent.address == address && recent.size == size) return recent.count;
    const std::uint64_t key = (static_cast<std::uint64_t>(address) << 32) | size;
    auto found = blockInstructions_.find(key);
    if (found != blockInstructions_.end()) {
        recent = {address, size, found->second};
        return found->second;
    }
    uc_tb tb{};
    std::uint32_t count = size;  // at worst one byte an instruction: a budget spent early, never late
    if (uc_ctl_request_cache(uc_, address, &tb) == UC_ERR_OK && tb.pc == address && tb.size == size && tb.icount > 0)
        count = tb.icount;
    blockInstructions_.emplace(key, count);
    recent = {address, size, count};
    return count;
}

void Guest::blockHook(uc_struct* uc, std::uint64_t address, std::uint32_t size, void* user)
{
    Guest* self = static_cast<Guest*>(user);
    // The sentinel's HLT only ends the call: it is no instruction of the guest's.
    if (self->crossing_ || address == self->sentinel_) return;
    const std::uint32_t count = self->instructionsIn(static_cast<GuestAddress>(address), size);
    if (self->executed_ + count > self->budget_) {
        // The block runs no further than the budget: stop at its start and let runUntilReturn
        // step through the instructions that are left.
        self->crossing_ = true;
        self->crossingAt_ = static_cast<GuestAddress>(address);
        self->crossingLeft_ = self->budget_ - self->executed_;
        self->crossingSize_ = size;
        uc_emu_stop(uc);
        return;
    }
    self->executed_ += count;
}

void Guest::stepHook(uc_struct* uc, std::uint64_t, std::uint32_t, void* user)
{
    Guest* self = static_cast<Guest*>(user);
    if (self->crossingLeft_ == 0) {
        uc_emu_stop(uc);
        return;
    }
    --self->crossingLeft_;
}

void Guest::codeHook(uc_struct* uc, std::uint64_t address, std::uint32_t, void* user)
{
    Guest* self = static_cast<Guest*>(user);
    if (address >= self->stubs_ && address < self->stubs_ + kMaxNatives * kStubBytes &&
        (address - self->stubs_) % kStubBytes == 0) {
        const std::size_t id = (address - self->stubs_) / kStubBytes;
        if (id < self->natives_.size()) {
            // The native runs right here, inside the run; the stub's FLD and RET then hand its
            // result back. A native may call guest code itself: that run nests in this one.
            if (!self->runNative(id, static_cast<GuestAddress>(address), &self->nativeError_) || self->exhausted_)
                uc_emu_stop(uc);
        }
    }
}

bool Guest::runNative(std::size_t id, GuestAddress at, std::string* error)
{
    const NativeStub& stub = natives_[id];
    std::uint32_t esp = 0;
    uc_reg_read(uc_, UC_X86_REG_ESP, &esp);
    std::uint32_t args[65] = {};
    for (int i = 0; i < stub.argCount; ++i) {
        if (!readU32(esp + 4 + 4 * static_cast<std::uint32_t>(i), args[i])) {
            if (error) *error = describe("native arguments outside guest memory", at);
            return false;
        }
    }
    const float value = stub.function(*this, args);
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    writeU32(natives_[id].cell, bits);
    return true;
}

// Runs, one instruction at a time, what is left of the budget in the block that would cross
// it, so a runaway call stops right behind its last allowed instruction wherever the emulator
// happens to end its blocks. False when the block is a native's stub whose entry is still
// within the budget: the native is then pending and the call goes on.
bool Guest::runRemainder(GuestAddress& pc)
{
    // The stop came before the block's first instruction, but the emulator's eip may still
    // hold the last address it wrote back, so the block's start is taken from the hook.
    pc = crossingAt_;
    const bool stubEntry = crossingAt_ >= stubs_ && crossingAt_ < stubs_ + kMaxNatives * kStubBytes &&
                           (crossingAt_ - stubs_) % kStubBytes == 0 &&
                           (crossingAt_ - stubs_) / kStubBytes < natives_.size();
    if (stubEntry && crossingLeft_ > 0) {
        // The native's entry is within the budget: it runs, and what is left is counted after.
        pendingNative_ = static_cast<int>((crossingAt_ - stubs_) / kStubBytes);
        executed_ = budget_ - crossingLeft_ + 1;
        crossing_ = false;
        return false;
    }
    if (crossingLeft_ > 0) {
        // The block was translated without a stop after each instruction: translate it again
        // with a hook on each, for this run only.
        const std::uint64_t end = static_cast<std::uint64_t>(crossingAt_) + crossingSize_;
        uc_ctl_remove_cache(uc_, crossingAt_, end);
        uc_hook step;
        if (uc_hook_add(uc_, &step, UC_HOOK_CODE, reinterpret_cast<void*>(&Guest::stepHook), this, crossingAt_,
                        end - 1) == UC_ERR_OK) {
            uc_emu_start(uc_, pc, kNeverCode, 0, 0);
            uc_hook_del(uc_, step);
            uc_reg_read(uc_, UC_X86_REG_EIP, &pc);
        }
        uc_ctl_remove_cache(uc_, crossingAt_, end);
    }
    crossing_ = false;
    executed_ = budget_ + 1;
    exhausted_ = true;
    return true;
}

bool Guest::runUntilReturn(GuestAddress start, GuestCallResult& result)
{
    GuestAddress eip = start;
    for (;;) {
        pendingNative_ = -1;
        const uc_err err = uc_emu_start(uc_, eip, kNeverCode, 0, 0);
        std::uint32_t pc = 0;
        uc_reg_read(uc_, UC_X86_REG_EIP, &pc);
        if (crossing_) {
            if (err == UC_ERR_OK) {
                runRemainder(pc);
            } else {
                crossing_ = false;  // the fault is what gets reported
            }
        }
        if (exhausted_) {
            result.error = describe("instruction budget exhausted", pc);
            return false;
        }
        if (err != UC_ERR_OK) {
            result.error = describe(uc_strerror(err), pc);
            return false;
        }
        if (pc == sentinel_ + 1) return true;  // past the sentinel's HLT
        if (!nativeError_.empty()) {
            result.error = nativeError_;
            nativeError_.clear();
            return false;
        }
        if (pendingNative_ < 0) {
            result.error = describe("guest stopped unexpectedly", pc);
            return false;
        }
        // Only a native whose stub began the block that reached the budget comes here.
        if (!runNative(static_cast<std::size_t>(pendingNative_), pc, &result.error)) return false;
        if (exhausted_) {
            result.error = describe("instruction budget exhausted", pc);
            return false;
        }
        eip = pc + 1;
    }
}

GuestCallResult Guest::call(GuestAddress entry, std::uint32_t* args, int count, std::uint64_t budget)
{
    GuestCallResult result;
    if (count < 0 || (count > 0 && !args) || count > 1024) {
        result.error = "bad argument list";
        return result;
    }
    const bool outermost = depth_ == 0;
    uc_context* saved = nullptr;
    std::uint32_t esp;
    if (outermost) {
        esp = stackTop_ - 64;
        executed_ = 0;
        budget_ = budget;
        exhausted_ = false;
        crossing_ = false;
        nativeError_.clear();
    } else {
        if (saved_.size() < static_cast<std::size_t>(depth_)) saved_.resize(static_cast<std::size_t>(depth_), nullptr);
        uc_context*& place = saved_[static_cast<std::size_t>(depth_) - 1];
        if (place == nullptr && uc_context_alloc(uc_, &place) != UC_ERR_OK) {
            place = nullptr;
            result.error = "cannot save the guest state";
            return result;
        }
        saved = place;
        uc_context_save(uc_, saved);
        uc_reg_read(uc_, UC_X86_REG_ESP, &esp);
        esp = (esp - 64) & ~15u;
    }
    const std::uint32_t frame = 4 * static_cast<std::uint32_t>(count) + 4;
    if (esp < stackTop_ - kStackSize + frame + 4096) {
        if (saved) uc_context_restore(uc_, saved);
        result.error = "guest stack exhausted";
        return result;
    }
    esp -= frame;
    writeU32(esp, sentinel_);
    for (int i = 0; i < count; ++i) writeU32(esp + 4 + 4 * static_cast<std::uint32_t>(i), args[i]);
    uc_reg_write(uc_, UC_X86_REG_ESP, &esp);

    GuestAddress start = entry;
    if (outermost) {
        writeU32(entryCell_, entry);
        start = startStub_;
    }
    const std::uint64_t before = executed_;
    ++depth_;
    const bool finished = runUntilReturn(start, result);
    --depth_;
    result.instructions = executed_ - before;
    if (finished) {
        result.ok = true;
        uc_reg_read(uc_, UC_X86_REG_EAX, &result.eax);
        std::uint8_t st[10] = {};
        uc_reg_read(uc_, UC_X86_REG_ST0, st);
        result.st0 = extendedToDouble(st);
        for (int i = 0; i < count; ++i) readU32(esp + 4 + 4 * static_cast<std::uint32_t>(i), args[i]);
    }
    if (saved) uc_context_restore(uc_, saved);
    return result;
}

}  // namespace Platform
