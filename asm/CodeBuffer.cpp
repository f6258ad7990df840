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

// Record chunks kept for reuse: about 200,000 records, 8 MiB.
constexpr std::size_t kMaxSpareChunks = 128;
// Placements kept for reuse, and the largest image and patch list they keep.
constexpr std::size_t kMaxSparePlacements = 8;
constexpr std::size_t kMaxSpareImage = 4u << 20;
constexpr std::size_t kMaxSparePatches = 64 * 1024;

// Spare bytes behind the code, as a margin for anything placed past the computed end.
constexpr std::uint32_t kSpareBytes = 64;

}  // namespace

// Never destroyed: a code buffer owned by an object that is torn down at exit (the script
// objects are) still gives its memory back here after the ordinary statics are gone.
std::vector<std::unique_ptr<CodeBuffer::Placement>>& CodeBuffer::sparePlacements()
{
    static auto* pool = new std::vector<std::unique_ptr<Placement>>();
    return *pool;
}

std::vector<CodeBuffer::RecordList::Chunk*>& CodeBuffer::RecordList::spareChunks()
{
    static auto* pool = new std::vector<Chunk*>();
    return *pool;
}

void CodeBuffer::RecordList::addChunk()
{
    std::vector<Chunk*>& pool = spareChunks();
    Chunk* chunk;
    if (!pool.empty()) {
        chunk = pool.back();
        pool.pop_back();
    } else {
        chunk = static_cast<Chunk*>(::operator new(sizeof(Chunk), std::align_val_t(kChunkBytes)));
    }
    chunk->owner = owner_;
    chunks_.push_back(chunk);
    used_ = 0;
}

void CodeBuffer::RecordList::clear()
{
    std::vector<Chunk*>& pool = spareChunks();
    for (Chunk* chunk : chunks_) {
        if (pool.size() < kMaxSpareChunks) {
            pool.push_back(chunk);
        } else {
            ::operator delete(chunk, std::align_val_t(kChunkBytes));
        }
    }
    chunks_.clear();
    used_ = kPerChunk;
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

// The hash of a text, and its length.
std::uint32_t hashOf(const char* text, std::size_t& length)
{
    std::uint32_t h = 2166136261u;
    const char* p = text;
    for (; *p; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
    length = static_cast<std::size_t>(p - text);
    return h;
}

bool sameText(const char* a, const char* b, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

constexpr std::size_t kTextBlock = 16384;
// Name tables kept for reuse, and the most slots one keeps.
constexpr std::size_t kMaxSpareNameTables = 8;
constexpr std::size_t kMaxSpareSlots = 1u << 20;

}  // namespace

std::vector<CodeBuffer::NameTable::Storage>& CodeBuffer::NameTable::spareStorage()
{
    // Never destroyed, as the other pools.
    static auto* pool = new std::vector<Storage>();
    return *pool;
}

const char* CodeBuffer::NameTable::store(const char* text, std::size_t length, std::uint32_t number)
{
    // The number, then the text and its terminator, the next number aligned to four bytes.
    const std::size_t bytes = (sizeof number + length + 1 + 3) & ~static_cast<std::size_t>(3);
    char* at;
    if (bytes > left_) {
        const std::size_t size = bytes > kTextBlock / 4 ? bytes : kTextBlock;
        std::vector<Block>& blocks = s_.blocks;
        if (size == kTextBlock && usedBlocks_ < blocks.size()) {
            at = blocks[usedBlocks_].bytes.get();  // a block kept from an earlier use
        } else {
            blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(usedBlocks_),
                          Block{std::make_unique<char[]>(size), size});
            at = blocks[usedBlocks_].bytes.get();
        }
        ++usedBlocks_;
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
    takeStorage();
    return store(text, std::strlen(text), 0);
}

void CodeBuffer::NameTable::takeStorage()
{
    // Before the first text: storage from the pool, when there is any.
    std::vector<Storage>& pool = spareStorage();
    if (s_.slots.empty() && s_.names.empty() && s_.blocks.empty() && !pool.empty()) {
        s_ = std::move(pool.back());
        pool.pop_back();
    }
}

void CodeBuffer::NameTable::grow()
{
    takeStorage();
    if ((s_.names.size() + 1) * 2 <= s_.slots.size()) return;
    std::vector<std::uint32_t>& slots = s_.slots;
    slots.assign(slots.empty() ? 1024 : slots.size() * 2, 0);
    const std::size_t mask = slots.size() - 1;
    for (std::uint32_t number = 1; number <= s_.names.size(); ++number) {
        Name& n = s_.names[number - 1];
        std::size_t at = n.hash & mask;
        while (slots[at] != 0) at = (at + 1) & mask;
        slots[at] = number;
        n.slot = static_cast<std::uint32_t>(at);
    }
}

std::uint32_t CodeBuffer::NameTable::intern(const char* name)
{
    std::size_t length;
    const std::uint32_t hash = hashOf(name, length);
    // At most half full, so a probe ends soon.
    if ((s_.names.size() + 1) * 2 > s_.slots.size()) grow();
    std::uint32_t* slots = s_.slots.data();
    const std::size_t mask = s_.slots.size() - 1;
    std::size_t at = hash & mask;
    for (; slots[at] != 0; at = (at + 1) & mask) {
        const Name& n = s_.names[slots[at] - 1];
        if (n.hash == hash && n.length == length && sameText(n.text, name, length)) return slots[at];
    }
    const std::uint32_t number = static_cast<std::uint32_t>(s_.names.size()) + 1;
    s_.names.push_back({store(name, length, number), static_cast<std::uint32_t>(length), hash,
                        static_cast<std::uint32_t>(at), 0, 0});
    slots[at] = number;
    return number;
}

std::uint32_t CodeBuffer::NameTable::find(const char* name) const
{
    if (s_.slots.empty()) return 0;
    std::size_t length;
    const std::uint32_t hash = hashOf(name, length);
    const std::size_t mask = s_.slots.size() - 1;
    for (std::size_t at = hash & mask; s_.slots[at] != 0; at = (at + 1) & mask) {
        const Name& n = s_.names[s_.slots[at] - 1];
        if (n.hash == hash && n.length == length && sameText(n.text, name, length)) return s_.slots[at];
    }
    return 0;
}

void CodeBuffer::NameTable::clear()
{
    // The storage goes back to the pool emptied: the slots in use cleared, the text blocks kept.
    for (const Name& n : s_.names) s_.slots[n.slot] = 0;
    s_.names.clear();
    free_ = nullptr;
    left_ = 0;
    usedBlocks_ = 0;
    // Blocks of one long text each are not kept.
    std::vector<Block>& blocks = s_.blocks;
    blocks.erase(std::remove_if(blocks.begin(), blocks.end(), [](const Block& b) { return b.size != kTextBlock; }),
                 blocks.end());
    std::vector<Storage>& pool = spareStorage();
    if (!s_.slots.empty() && pool.size() < kMaxSpareNameTables && s_.slots.size() <= kMaxSpareSlots) {
        pool.push_back(std::move(s_));
    }
    s_ = Storage();
}

CodeBuffer::CodeBuffer(ExternalTable* externals, Platform::Guest& guest) : externals_(externals), guest_(guest)
{
    reset();
}

CodeBuffer::~CodeBuffer()
{
    if (ownsCode_) guest_.release(code_);
    dropPlacement();
}

void CodeBuffer::reset()
{
    if (ownsCode_) guest_.release(code_);
    code_ = 0;
    codeSize_ = 0;
    list_.clear();
    names_.clear();
    maximumBytes_ = 0;
    placed_ = true;
    placedBytes_ = 0;
    dropPlacement();
    listing_.clear();
    hasListing_ = false;
    ownsCode_ = true;
    finalized_ = false;
}

std::uint32_t StoredRecord::codeStart(const Encoding& stored)
{
    return CodeBuffer::RecordList::ownerOf(stored).code_;
}

void StoredRecord::changed(const Encoding& stored)
{
    CodeBuffer::RecordList::ownerOf(stored).placed_ = false;
}

const char* StoredRecord::keepText(const Encoding& stored, const char* text)
{
    CodeBuffer::NameTable& names = CodeBuffer::RecordList::ownerOf(stored).names_;
    return names.text(names.intern(text));
}

// Inline into the two ways records are stored.
[[gnu::always_inline]] inline bool CodeBuffer::storePlaced(Encoding& e, std::uint32_t name)
{
    // A label on a data record: its text is not kept as a name.
    if (e.hasLabel_ && name == 0) return placed_ = false;
    if (!placement_) takePlacement();
    const std::uint32_t at = placedBytes_;
    e.address_ = at;
    std::uint32_t length = 0;
    const unsigned f = e.flags_;
    if (!e.emit_) {
        maximumBytes_ += e.maximumLength();
    } else if (!e.isData()) {
        if (!Encoding::lowestBytesPresent(f)) return placed_ = false;
        // Room for what the fast writer spills past the record.
        length = static_cast<std::uint32_t>(e.writeLowest(imageAt(at, 16)));
        maximumBytes_ += length;
    } else {
        const int n = e.fixedDataLength();
        if (n < 0) return placed_ = false;
        length = static_cast<std::uint32_t>(n);
        if (length > 0) e.writeData(imageAt(at, length), at, true);
        maximumBytes_ += length;
    }
    if (e.hasLabel_) {
        std::uint32_t& first = names_.first(name);
        if (first == 0) first = at + 1;
        names_.latest(name) = at + 1;
    }
    const bool reference = e.hasReference_ && !e.isData();
    if (reference || (e.relative_ && e.hasImmediate())) {
        // The displacement follows the prefixes, escape, opcode, ModRM and SIB; the immediate
        // follows the displacement.
        const std::uint8_t* count = Encoding::kBitCount;
        const std::uint8_t displacementAt = static_cast<std::uint8_t>(count[f & 0xFu] + count[(f >> 4) & 0xFu]);
        const std::uint8_t displacementWidth = count[(f >> 8) & 0xFu];
        const std::uint8_t immediateAt = static_cast<std::uint8_t>(displacementAt + displacementWidth);
        const std::uint8_t immediateWidth = count[f >> 12];
        Patch p{at, 0, 0, e.immediate_, static_cast<std::uint8_t>(length), immediateAt, immediateWidth, Patch::CALL};
        if (reference) {
            p.name = name;
            p.before = names_.latest(name);
            if (e.relative_) {
                p.kind = (f & Encoding::IMM2) ? Patch::JUMP : Patch::SHORT_JUMP;
            } else if (e.memoryReference_ || (!e.hasImmediate() && e.hasDisplacement())) {
                p.kind = Patch::DISPLACEMENT;
                p.value = e.displacement_;
                p.field = displacementAt;
                p.width = displacementWidth;
            } else if (e.hasImmediate()) {
                p.kind = Patch::IMMEDIATE;
            } else {
                p.kind = Patch::RESOLVE;
            }
        } else if ((f & Encoding::IMM_ALL) != Encoding::IMM_ALL) {
            p.kind = Patch::SHORT_CALL;
        }
        if (length == 0) p.width = 0;  // a disabled record: checked, but nothing written
        placement_->patches.push_back(p);
    }
    placedBytes_ = at + length;
    return true;
}

Encoding* CodeBuffer::appendRecord(const Encoding& encoding)
{
    // The stored record points at the buffer's one copy of its name.
    const char* text = encoding.text_;
    std::uint32_t name = 0;
    if (text) {
        if (encoding.isData()) {
            text = names_.keep(text);
        } else {
            name = names_.intern(text);
            text = names_.text(name);
        }
    }
    Encoding& e = list_.store(encoding, text);
    if (!placed_ || !storePlaced(e, name)) maximumBytes_ += e.maximumLength();
    return &e;
}

const Encoding& CodeBuffer::labelRecord()
{
    static const Encoding record = [] {
        Encoding e;
        e.reset();
        e.hasLabel_ = true;
        return e;
    }();
    return record;
}

void CodeBuffer::appendLabel(const char* name)
{
    const std::uint32_t number = names_.intern(name);
    Encoding& e = list_.store(labelRecord(), names_.text(number));
    if (!placed_ || !storePlaced(e, number)) maximumBytes_ += e.maximumLength();
}

std::uint8_t* CodeBuffer::growImage(std::uint32_t at, std::uint32_t bytes)
{
    if (!placement_) takePlacement();
    Placement& p = *placement_;
    const std::size_t needed = at + static_cast<std::size_t>(bytes);
    if (needed > Platform::Guest::kSize) {
        // Code that cannot fit the guest is not kept: the placing link refuses it.
        placed_ = false;
        p.overflow.resize(bytes);
        return p.overflow.data();
    }
    if (needed > p.capacity) {
        std::size_t capacity = p.capacity ? p.capacity : 64 * 1024;
        while (capacity < needed) capacity *= 2;
        std::unique_ptr<std::uint8_t[]> image(new std::uint8_t[capacity]);
        if (placedBytes_ > 0) std::memcpy(image.get(), p.image.get(), placedBytes_);
        p.image = std::move(image);
        p.capacity = capacity;
    }
    image_ = p.image.get();
    imageCapacity_ = p.capacity;
    return image_ + at;
}

void CodeBuffer::takePlacement()
{
    std::vector<std::unique_ptr<Placement>>& pool = sparePlacements();
    if (pool.empty()) {
        placement_ = std::make_unique<Placement>();
    } else {
        placement_ = std::move(pool.back());
        pool.pop_back();
    }
    image_ = placement_->image.get();
    imageCapacity_ = placement_->capacity;
}

void CodeBuffer::dropPlacement()
{
    image_ = nullptr;
    imageCapacity_ = 0;
    if (!placement_) return;
    std::vector<std::unique_ptr<Placement>>& pool = sparePlacements();
    if (pool.size() >= kMaxSparePlacements) {
        placement_.reset();
        return;
    }
    Placement& p = *placement_;
    if (p.capacity > kMaxSpareImage) {
        p.image.reset();
        p.capacity = 0;
    }
    if (p.patches.capacity() > kMaxSparePatches) p.patches = std::vector<Patch>();
    p.patches.clear();
    p.overflow = std::vector<std::uint8_t>();
    pool.push_back(std::move(placement_));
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
    if (const std::uint32_t number = NameTable::numberOf(e.text_)) return number;
    return names_.intern(e.text_);
}

void CodeBuffer::unlink()
{
    guest_.release(code_);
    code_ = 0;
    codeSize_ = 0;
}

bool CodeBuffer::place(std::uint32_t block, std::uint32_t size, std::vector<Fixup>& fixups)
{
    std::uint8_t* out = guest_.host(block, size);
    if (!out) throwInternalError();
    fixups.clear();
    names_.clearFirstDefinitions();
    std::vector<std::uint32_t> latest(names_.size() + 1, 0);
    auto number = [&](Encoding& e) {
        const std::uint32_t name = nameOf(e);
        if (name >= latest.size()) latest.resize(name + 1, 0);
        return name;
    };
    const std::uint64_t end = static_cast<std::uint64_t>(block) + size;
    std::uint32_t address = block;
    const std::size_t count = list_.size();
    for (std::size_t i = 0; i < count; ++i) {
        Encoding& e = list_[i];
        e.address_ = address - block;
        if (e.hasLabel_) {
            const std::uint32_t name = number(e);
            std::uint32_t& first = names_.first(name);
            if (first == 0) first = address - block + 1;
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
            // Records are written in order, each over whatever the one before spilled; near the
            // end of the block, exactly.
            if (e.isData() || address + static_cast<std::uint64_t>(16) > end) {
                e.writeCode(out + (address - block), address, true);
            } else {
                e.writeSpilling(out + (address - block));
            }
        }
        address += length;
    }
    return true;
}

std::uint32_t CodeBuffer::allocateBlock(std::uint64_t size)
{
    if (size > Platform::Guest::kSize) {
        throw Error("Code too big to link: %llu bytes", static_cast<unsigned long long>(size));
    }
    const std::uint32_t block = guest_.allocateCode(static_cast<std::uint32_t>(size));
    if (!block) throw Error("Out of guest memory for %u bytes of code", static_cast<unsigned>(size));
    code_ = block;
    codeSize_ = static_cast<std::uint32_t>(size);
    return block;
}

void CodeBuffer::link()
{
    if (placed_) {
        linkPlaced();
    } else {
        linkByPlacing();
    }
}

void CodeBuffer::linkPlaced()
{
    const std::uint32_t block = allocateBlock(maximumBytes_ + kSpareBytes);
    try {
        std::uint8_t* out = guest_.host(block, codeSize_);
        if (!out) throwInternalError();
        if (!placement_) takePlacement();
        if (placedBytes_ > 0) std::memcpy(out, image_, placedBytes_);
        // In list order, so the first record that cannot be linked is the one reported.
        for (const Patch& p : placement_->patches) {
            const std::uint32_t at = block + p.offset;
            std::uint32_t value;
            if (p.name) {
                std::uint32_t target = p.before ? block + p.before - 1 : 0;
                if (!target && names_.first(p.name)) target = block + names_.first(p.name) - 1;
                if (!target && externals_) target = externals_->find(names_.text(p.name));
                if (!target) throw Error("Unresolved identifier '%s'", names_.text(p.name));
                switch (p.kind) {
                case Patch::SHORT_JUMP:
                case Patch::JUMP: {
                    const std::int32_t offset = static_cast<std::int32_t>(target - at - p.length);
                    if (p.kind == Patch::SHORT_JUMP && (offset < -128 || offset > 127)) {
                        throw Error("Jump offset range too big");
                    }
                    value = static_cast<std::uint32_t>(offset);
                    break;
                }
                case Patch::DISPLACEMENT: value = static_cast<std::uint32_t>(p.value) + target; break;
                case Patch::IMMEDIATE: value = target; break;
                default: continue;
                }
            } else {
                if (p.kind == Patch::SHORT_CALL) throw Error("Call offset should be 32-bit");
                value = static_cast<std::uint32_t>(p.value) - at - p.length;
            }
            std::uint8_t* field = out + p.offset + p.field;
            for (unsigned i = 0; i < p.width; ++i) field[i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
        // The block may hold code the emulator translated before it was released and reused.
        guest_.invalidateCode(block, codeSize_);
    } catch (...) {
        unlink();
        throw;
    }
    // Linking runs once: what only linking needs goes.
    dropPlacement();
}

void CodeBuffer::linkByPlacing()
{
    // Sized for the worst case: an alignment fill depends on where it lands. A record changed
    // after it was stored may need more than was counted for it: then all are counted again.
    dropPlacement();
    std::uint64_t size = maximumBytes_ + kSpareBytes;
    std::vector<Fixup> fixups;
    for (int attempt = 0;; ++attempt) {
        const std::uint32_t block = allocateBlock(size);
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
            const std::uint32_t at = block + e.address_;
            const int length = e.length(at);
            std::int32_t immediate = e.getImmediate();
            std::int32_t displacement = e.getDisplacement();
            if (const char* ref = e.getReference()) {
                std::uint32_t target = fixup.before;
                const std::uint32_t name = nameOf(list_[fixup.record]);
                if (!target && names_.first(name)) target = block + names_.first(name) - 1;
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
    const std::uint32_t first = static_cast<const NameTable&>(names_).first(number);
    return first ? code_ + first - 1 : 0;
}

std::uint32_t CodeBuffer::finalize(const char* name)
{
    if (!code_) link();
    if (!name) return code_;
    const std::uint32_t number = names_.find(name);
    const std::uint32_t first = static_cast<const NameTable&>(names_).first(number);
    if (!first) throw Error("Entry point '%s' not found", name);
    finalized_ = true;
    list_.clear();
    listing_.clear();
    hasListing_ = false;
    return code_ + first - 1;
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
