#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct uc_struct;
struct uc_context;

namespace Platform {

// An address as the emulated 32-bit code sees it.
using GuestAddress = std::uint32_t;

struct GuestCallResult {
    bool ok = false;
    std::string error;          // why the call failed; empty on success
    std::uint32_t eax = 0;
    double st0 = 0.0;           // top of the x87 stack on return (a float return value)
    std::uint64_t instructions = 0;
};

// The 32-bit x86 machine that emitted code runs on: one arena of guest memory (code blocks,
// data, native stubs, the stack) and an emulated CPU. One thread uses it at a time.
class Guest {
public:
    static constexpr GuestAddress kBase = 0x10000000;
    static constexpr std::uint32_t kSize = 64u << 20;
    static constexpr std::uint32_t kStackSize = 1u << 20;
    static constexpr std::uint32_t kPageSize = 4096;
    static constexpr std::uint64_t kDefaultBudget = 50'000'000;
    static constexpr int kMaxNatives = 2048;

    // A host function the guest can call: receives the 32-bit argument words, returns a float
    // (delivered in st0 when the native was added as returning one).
    using Native = std::function<float(Guest& guest, const std::uint32_t* args)>;

    // Start-up makes the process's guest here and passes it to whatever emits or runs guest
    // code. Null when the arena cannot be mapped or the emulator will not start; `error`
    // (when given) then says which.
    static std::unique_ptr<Guest> Create(std::string* error);

    ~Guest();
    Guest(const Guest&) = delete;
    Guest& operator=(const Guest&) = delete;

    // Arena. `allocate` gives 0 when the arena is exhausted; `release` of 0 does nothing.
    GuestAddress allocate(std::uint32_t size, std::uint32_t alignment = 16);
    // Memory for code: whole pages that hold nothing else. The emulator takes a slow path for
    // every store into a page that holds translated code, and may translate the code again.
    GuestAddress allocateCode(std::uint32_t size);
    void release(GuestAddress address);
    std::uint32_t bytesInUse() const;

    // Host view of [address, address + size); null when any byte lies outside the arena.
    std::uint8_t* host(GuestAddress address, std::uint32_t size);
    const std::uint8_t* host(GuestAddress address, std::uint32_t size) const;
    // Guest address of a host pointer into the arena; 0 when it points elsewhere.
    GuestAddress guest(const void* pointer) const;

    bool read(GuestAddress address, void* out, std::uint32_t size) const;
    bool write(GuestAddress address, const void* data, std::uint32_t size);
    // The emulator keeps translated code; whoever writes code into the arena says so here.
    void invalidateCode(GuestAddress address, std::uint32_t size);

    bool readU32(GuestAddress address, std::uint32_t& value) const;
    bool writeU32(GuestAddress address, std::uint32_t value);

    // A stub the guest calls like a cdecl function; 0 when no stub is left.
    GuestAddress addNative(Native function, int argCount, bool returnsFloat);

    // Calls cdecl code at `entry` with 32-bit arguments, which it may change (they are copied
    // back). The outermost call starts from a fresh x87 state with control word 0x027F and sets
    // the instruction budget; a call made from inside a native nests on the running stack and
    // spends the same budget, so every machine stops a runaway script at the same instruction.
    GuestCallResult call(GuestAddress entry, std::uint32_t* args, int count,
                         std::uint64_t budget = kDefaultBudget);

    bool inCall() const { return depth_ > 0; }

    // A number no other guest of this process has had: lets code above keep per-guest data
    // without mistaking a new guest at a freed one's address for the old one.
    std::uint64_t serial() const { return serial_; }

private:
    Guest() = default;
    bool start(std::string* error);

    struct NativeStub {
        Native function;
        int argCount;
        bool returnsFloat;
        GuestAddress entry;
        GuestAddress cell;
    };

    static void codeHook(uc_struct* uc, std::uint64_t address, std::uint32_t size, void* user);
    static void stepHook(uc_struct* uc, std::uint64_t address, std::uint32_t size, void* user);
    static void blockHook(uc_struct* uc, std::uint64_t address, std::uint32_t size, void* user);
    std::uint32_t instructionsIn(GuestAddress address, std::uint32_t size);
    bool runUntilReturn(GuestAddress start, GuestCallResult& result);
    bool runRemainder(GuestAddress& pc);
    bool runNative(std::size_t id, GuestAddress at, std::string* error);

    uc_struct* uc_ = nullptr;
    void* memory_ = nullptr;
    std::uint64_t serial_ = 0;
    std::map<std::uint32_t, std::uint32_t> free_;  // offset -> size
    std::map<std::uint32_t, std::uint32_t> used_;  // offset -> size
    std::vector<NativeStub> natives_;
    GuestAddress stubs_ = 0;
    GuestAddress stackTop_ = 0;
    GuestAddress sentinel_ = 0;
    GuestAddress startStub_ = 0;
    GuestAddress entryCell_ = 0;
    int depth_ = 0;
    // The emulator's state saved around each nested call, one place per depth, made when a
    // depth is first reached and kept: a nested call allocates nothing.
    std::vector<uc_context*> saved_;
    std::uint64_t executed_ = 0;
    std::uint64_t budget_ = 0;
    bool exhausted_ = false;
    // The block that would take the count past the budget: its start and what is left.
    bool crossing_ = false;
    GuestAddress crossingAt_ = 0;
    std::uint64_t crossingLeft_ = 0;
    std::uint32_t crossingSize_ = 0;
    // Instructions of each translated block, by start address and size in bytes, with the
    // blocks seen last in front: the hook runs for every block executed.
    struct BlockCount {
        GuestAddress address = 0;
        std::uint32_t size = 0;
        std::uint32_t count = 0;
    };
    static constexpr std::size_t kRecentBlocks = 256;
    BlockCount recentBlocks_[kRecentBlocks];
    std::unordered_map<std::uint64_t, std::uint32_t> blockInstructions_;
    std::string nativeError_;  // why a native run inside the emulator stopped it
    int pendingNative_ = -1;
};

}  // namespace Platform
