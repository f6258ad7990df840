#include "asm/CodeBuffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "asm/Error.h"

namespace Asm {

namespace {

std::vector<std::pair<std::uint32_t, std::string>>& externalList()
{
    static std::vector<std::pair<std::uint32_t, std::string>> list;
    return list;
}

// Never destroyed: a code buffer owned by an object that is torn down at exit (the script
// objects are) still gives its chunks back here after the ordinary statics are gone.
std::vector<std::vector<Encoding>>& sparePool()
{
    static auto* pool = new std::vector<std::vector<Encoding>>();
    return *pool;
}

// Chunks kept for reuse: about 130,000 records, some 13 MiB at most.
constexpr std::size_t kMaxSpareChunks = 512;

// Spare bytes behind the code, as a margin for anything placed past the computed end.
constexpr std::uint32_t kSpareBytes = 64;

}  // namespace

void CodeBuffer::RecordList::addChunk()
{
    std::vector<std::vector<Encoding>>& pool = sparePool();
    if (!pool.empty()) {
        chunks_.push_back(std::move(pool.back()));
        pool.pop_back();
    } else {
        chunks_.emplace_back();
        chunks_.back().reserve(kChunk);
    }
    used_ = 0;
}

void CodeBuffer::RecordList::clear()
{
    std::vector<std::vector<Encoding>>& pool = sparePool();
    for (std::vector<Encoding>& chunk : chunks_) {
        if (pool.size() >= kMaxSpareChunks) break;
        pool.push_back(std::move(chunk));
    }
    chunks_.clear();
    used_ = 0;
    size_ = 0;
}

ExternalTable::~ExternalTable()
{
    clear();
}

std::uint32_t ExternalTable::find(const char* name) const
{
    if (!name) return 0;
    for (const auto& entry : externalList()) {
        if (entry.second == name) return entry.first;
    }
    return 0;
}

void ExternalTable::define(std::uint32_t address, const char* name)
{
    if (!name) return;
    for (auto& entry : externalList()) {
        if (entry.second == name) {
            entry.first = address;
            return;
        }
    }
    externalList().emplace_back(address, name);
}

void ExternalTable::clear()
{
    externalList().clear();
}

namespace {

std::uint32_t hashOf(const char* text, std::size_t length)
{
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < length; ++i) h = (h ^ static_cast<unsigned char>(text[i])) * 16777619u;
    return h;
}

constexpr std::size_t kTextBlock = 16384;
// Records fetched ahead of the one being placed.
constexpr std::size_t kAhead = 6;

}  // namespace

const char* CodeBuffer::NameTable::store(const char* text, std::size_t length, std::uint32_t number)
{
    // The number, then the text and its terminator, the next number aligned to four bytes.
    const std::size_t bytes = (sizeof number + length + 1 + 3) & ~static_cast<std::size_t>(3);
    char* at;
    if (bytes > left_) {
        const std::size_t size = bytes > kTextBlock / 4 ? bytes : kTextBlock;
        blocks_.push_back(std::make_unique<char[]>(size));
        at = blocks_.back().get();
        if (size != bytes) {
            // A long text gets a block of its own; otherwise the new block is the current one.
            free_ = at + bytes;
            left_ = size - bytes;
        }
    } else {
        at = free_;
        free_ += bytes;
        left_ -= bytes;
    }
    std::memcpy(at, &number, sizeof number);
    std::memcpy(at + sizeof number, text, length);
    at[sizeof number + length] = '\0';
    return at + sizeof number;
}

const char* CodeBuffer::NameTable::keep(const char* text)
{
    return store(text, std::strlen(text), 0);
}

void CodeBuffer::NameTable::grow()
{
    std::vector<std::uint32_t> slots(slots_.empty() ? 1024 : slots_.size() * 2, 0);
    const std::size_t mask = slots.size() - 1;
    for (std::uint32_t number = 1; number <= names_.size(); ++number) {
        std::size_t at = names_[number - 1].hash & mask;
        while (slots[at] != 0) at = (at + 1) & mask;
        slots[at] = number;
    }
    slots_.swap(slots);
}

std::uint32_t CodeBuffer::NameTable::intern(const char* name)
{
    const std::size_t length = std::strlen(name);
    const std::uint32_t hash = hashOf(name, length);
    // At most half full, so a probe ends soon.
    if ((names_.size() + 1) * 2 > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    for (; slots_[at] != 0; at = (at + 1) & mask) {
        const Name& n = names_[slots_[at] - 1];
        if (n.hash == hash && n.length == length && std::memcmp(n.text, name, length) == 0) return slots_[at];
    }
    const std::uint32_t number = static_cast<std::uint32_t>(names_.size()) + 1;
    names_.push_back({store(name, length, number), static_cast<std::uint32_t>(length), hash});
    slots_[at] = number;
    return slots_[at];
}

std::uint32_t CodeBuffer::NameTable::find(const char* name) const
{
    if (slots_.empty()) return 0;
    const std::size_t length = std::strlen(name);
    const std::uint32_t hash = hashOf(name, length);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask; slots_[at] != 0; at = (at + 1) & mask) {
        const Name& n = names_[slots_[at] - 1];
        if (n.hash == hash && n.length == length && std::memcmp(n.text, name, length) == 0) return slots_[at];
    }
    return 0;
}

void CodeBuffer::NameTable::clear()
{
    names_.clear();
    slots_.clear();
    blocks_.clear();
    free_ = nullptr;
    left_ = 0;
}

CodeBuffer::CodeBuffer(ExternalTable* externals, Platform::Guest& guest) : externals_(externals), guest_(guest)
{
    reset();
}

CodeBuffer::~CodeBuffer()
{
    if (ownsCode_) guest_.release(code_);
}

void CodeBuffer::reset()
{
    if (ownsCode_) guest_.release(code_);
    code_ = 0;
    codeSize_ = 0;
    list_.clear();
    names_.clear();
    maximumBytes_ = 0;
    firstDefinition_.clear();
    listing_.clear();
    hasListing_ = false;
    ownsCode_ = true;
    finalized_ = false;
}

Encoding* CodeBuffer::append(const Encoding& encoding)
{
    // The stored record points at the buffer's one copy of its name.
    const char* text = encoding.text_;
    if (text) text = encoding.isData() ? names_.keep(text) : names_.text(names_.intern(text));
    maximumBytes_ += encoding.maximumLength();
    return &list_.store(encoding, text);
}

int CodeBuffer::instructionCount() const
{
    int n = 0;
    for (std::size_t i = 0; i < list_.size(); ++i) n += list_[i].isEmitting() ? 1 : 0;
    return n;
}

std::uint32_t CodeBuffer::nameOf(Encoding& e)
{
    if (!e.text_) return 0;
    // A text the record owns was set after it was stored (through its own setters).
    if (!e.ownsText_) {
        if (const std::uint32_t number = NameTable::numberOf(e.text_)) return number;
    }
    return names_.intern(e.text_);
}

void CodeBuffer::unlink()
{
    guest_.release(code_);
    code_ = 0;
    codeSize_ = 0;
    firstDefinition_.clear();
}

bool CodeBuffer::place(std::uint32_t block, std::uint32_t size, std::vector<Fixup>& fixups)
{
    std::uint8_t* out = guest_.host(block, size);
    if (!out) throwInternalError();
    fixups.clear();
    firstDefinition_.assign(names_.size() + 1, 0);
    std::vector<std::uint32_t> latest(names_.size() + 1, 0);
    auto number = [&](Encoding& e) {
        const std::uint32_t name = nameOf(e);
        if (name >= latest.size()) {
            latest.resize(name + 1, 0);
            firstDefinition_.resize(name + 1, 0);
        }
        return name;
    };
    const std::uint64_t end = static_cast<std::uint64_t>(block) + size;
    std::uint32_t address = block;
    const std::size_t count = list_.size();
    for (std::size_t i = 0; i < count; ++i) {
        // The records are read once each, one after the other: fetch ahead.
        if (i + kAhead < count) __builtin_prefetch(&list_[i + kAhead], 1);
        Encoding& e = list_[i];
        e.setAddress(address);
        if (e.hasLabel_) {
            const std::uint32_t name = number(e);
            if (firstDefinition_[name] == 0) firstDefinition_[name] = address;
            latest[name] = address;
        }
        const std::uint32_t length = static_cast<std::uint32_t>(e.length(address));
        if (address + static_cast<std::uint64_t>(length) > end) return false;
        if (e.getReference()) {
            // Resolved once every label is placed, to the latest definition before it if any.
            fixups.push_back({i, latest[number(e)]});
        } else if (e.isRelative() && e.hasImmediate()) {
            fixups.push_back({i, 0});  // a jump or call to an absolute address given as a number
        } else if (length > 0) {
            // Records are written in order, each over whatever the one before spilled, and the
            // block's spare bytes take the last one's.
            if (e.isData() || address + static_cast<std::uint64_t>(length) + 3 > end) {
                e.writeCode(out + (address - block), address, true);
            } else {
                e.writeSpilling(out + (address - block));
            }
        }
        address += length;
    }
    return true;
}

void CodeBuffer::link()
{
    // Sized for the worst case: an alignment fill depends on where it lands. A record changed
    // after it was stored may need more than was counted for it: then all are counted again.
    std::uint64_t size = maximumBytes_ + kSpareBytes;
    std::vector<Fixup> fixups;
    for (int attempt = 0;; ++attempt) {
        if (size > Platform::Guest::kSize) {
            throw Error("Code too big to link: %llu bytes", static_cast<unsigned long long>(size));
        }
        const std::uint32_t block = guest_.allocateCode(static_cast<std::uint32_t>(size));
        if (!block) throw Error("Out of guest memory for %u bytes of code", static_cast<unsigned>(size));
        code_ = block;
        codeSize_ = static_cast<std::uint32_t>(size);
        try {
            if (place(block, codeSize_, fixups)) break;
        } catch (...) {
            unlink();
            throw;
        }
        unlink();
        if (attempt > 0) throwInternalError();
        size = kSpareBytes;
        for (std::size_t i = 0; i < list_.size(); ++i) size += list_[i].maximumLength();
        maximumBytes_ = size - kSpareBytes;
    }

    // The records that refer to an address are patched and written in list order; they keep
    // their own values, so a failed link leaves them as they were.
    const std::uint32_t block = code_;
    std::uint8_t* out = guest_.host(block, codeSize_);
    try {
        for (const Fixup& fixup : fixups) {
            const Encoding& e = list_[fixup.record];
            const std::uint32_t at = e.getAddress();
            const int length = e.length(at);
            std::int32_t immediate = e.getImmediate();
            std::int32_t displacement = e.getDisplacement();
            if (const char* ref = e.getReference()) {
                std::uint32_t target = fixup.before;
                const std::uint32_t name = nameOf(list_[fixup.record]);
                if (!target && name < firstDefinition_.size()) target = firstDefinition_[name];
                if (!target && externals_) target = externals_->find(ref);
                if (!target) throw Error("Unresolved identifier '%s'", ref);
                if (e.isRelative()) {
                    immediate = static_cast<std::int32_t>(target - at - static_cast<std::uint32_t>(length));
                    e.checkJumpOffset(immediate);
                } else if (e.isMemoryReference() || (!e.hasImmediate() && e.hasDisplacement())) {
                    // The field that brought the reference receives the address.
                    displacement = static_cast<std::int32_t>(static_cast<std::uint32_t>(displacement) + target);
                } else if (e.hasImmediate()) {
                    immediate = static_cast<std::int32_t>(target);
                }
            } else {
                e.checkCallOffset();
                immediate = static_cast<std::int32_t>(static_cast<std::uint32_t>(immediate) - at -
                                                      static_cast<std::uint32_t>(length));
            }
            e.writeLinked(out + (at - block), at, immediate, displacement);
        }
        // The block may hold code the emulator translated before it was released and reused.
        guest_.invalidateCode(block, codeSize_);
    } catch (...) {
        unlink();
        throw;
    }
}

std::uint32_t CodeBuffer::callable(const char* name)
{
    if (finalized_) throw Error("Cannot retrieve callable from finalized code");
    if (!code_) link();
    if (!name) return code_;
    // An entry is a label's first definition in the code.
    const std::uint32_t number = names_.find(name);
    return number < firstDefinition_.size() ? firstDefinition_[number] : 0;
}

std::uint32_t CodeBuffer::finalize(const char* name)
{
    if (!code_) link();
    if (!name) return code_;
    const std::uint32_t number = names_.find(name);
    const std::uint32_t entry = number < firstDefinition_.size() ? firstDefinition_[number] : 0;
    if (!entry) throw Error("Entry point '%s' not found", name);
    finalized_ = true;
    list_.clear();
    listing_.clear();
    hasListing_ = false;
    return entry;
}

std::uint32_t CodeBuffer::acquire()
{
    ownsCode_ = false;
    return code_;
}

const char* CodeBuffer::getListing()
{
    if (!code_) return nullptr;
    if (!hasListing_) {
        listing_.clear();
        std::uint32_t address = code_;
        char hex[4];
        for (std::size_t i = 0; i < list_.size(); ++i) {
            const Encoding& e = list_[i];
            const int n = e.length(address);
            if (e.isData()) {
                e.printCode(listing_);
            } else if (e.isEmitting()) {
                // The placeholders of jumps, calls and references only get their values in the block.
                const std::uint8_t* bytes = guest_.host(address, static_cast<std::uint32_t>(n));
                for (int k = 0; bytes && k < n; ++k) {
                    std::snprintf(hex, sizeof hex, "%.2X ", bytes[k]);
                    listing_ += hex;
                }
                listing_ += '\n';
            }
            address += static_cast<std::uint32_t>(n);
        }
        if (!listing_.empty() && listing_.back() == '\n') listing_.pop_back();
        hasListing_ = true;
    }
    return listing_.c_str();
}

std::uint32_t CodeBuffer::length() const
{
    std::uint32_t address = code_;
    std::uint32_t total = 0;
    for (std::size_t i = 0; i < list_.size(); ++i) {
        const std::uint32_t n = static_cast<std::uint32_t>(list_[i].length(address));
        address += n;
        total += n;
    }
    return total;
}

void CodeBuffer::clearListing()
{
    listing_.clear();
    hasListing_ = false;
}

}  // namespace Asm
