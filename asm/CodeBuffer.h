#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "asm/Encoding.h"
#include "asm/StoredRecord.h"
#include "platform/Guest.h"

namespace Asm {

// Identifiers outside the assembled code that linking may resolve after the labels.
// The list is process-wide; destroying any table empties it.
class ExternalTable {
public:
    ExternalTable() = default;
    ~ExternalTable();
    ExternalTable(const ExternalTable&) = delete;
    ExternalTable& operator=(const ExternalTable&) = delete;

    // Address of the first entry of that name (case-sensitive); 0 when none.
    std::uint32_t find(const char* name) const;

    // Adds or updates an entry; the name is copied.
    static void define(std::uint32_t address, const char* name);
    static void clear();
};

// The assembler's code store: records in assembly order, linked on demand into a block of
// guest memory, with entry points looked up by label.
class CodeBuffer {
public:
    CodeBuffer(ExternalTable* externals, Platform::Guest& guest);
    ~CodeBuffer();
    CodeBuffer(const CodeBuffer&) = delete;
    CodeBuffer& operator=(const CodeBuffer&) = delete;

    void reset();

    // Stores a copy at the end of the list; the pointer stays valid until the list is deleted.
    Encoding* append(const Encoding& encoding)
    {
        if (!placed_ || encoding.text_ || !encoding.emit_ || encoding.relative_ || encoding.isData() ||
            !Encoding::lowestBytesPresent(encoding.flags_)) {
            return appendRecord(encoding);
        }
        // Most records: an instruction that names nothing and refers to no address. Its bytes
        // go into the image as it is stored, written from the caller's record before the copy:
        // the processor cannot hand a read of the fresh copy the values still on their way in.
        const std::uint32_t at = placedBytes_;
        const std::uint32_t length = static_cast<std::uint32_t>(encoding.writeLowest(imageAt(at, 16)));
        Encoding& e = list_.store(encoding, nullptr);
        e.address_ = at;
        maximumBytes_ += length;
        placedBytes_ = at + length;
        return &e;
    }
    // Stores a record that only defines the label `name`.
    void appendLabel(const char* name);

    // Guest address of a label's first definition, the code start for a null name, or 0 when
    // the label does not exist. Links first when the code is not linked yet.
    std::uint32_t callable(const char* name = nullptr);
    std::uint32_t finalize(const char* name = nullptr);
    // Hands the linked block to the caller (who releases it in the guest); 0 before linking.
    std::uint32_t acquire();

    // The hex listing of the linked code, one line per record: instructions show their bytes
    // as linked, data records their own bytes; null before linking.
    const char* getListing();
    void clearListing();

    // Total bytes of the records, each placed at the running address from the code start (from
    // address 0 before linking, where alignment fills may differ).
    std::uint32_t length() const;

    int instructionCount() const;
    std::uint32_t codeSize() const { return codeSize_; }
    bool isLinked() const { return code_ != 0; }
    Platform::Guest& guest() const { return guest_; }

private:
    friend struct StoredRecord;

    // Label and reference names, each kept once and numbered from 1 in order of first use, and
    // the texts of data records; all live as long as the records that point at them. Each text
    // is kept behind its number (0 for a text that is not a name), so a record's text gives it.
    class NameTable {
    public:
        std::uint32_t intern(const char* name);
        // The number of a name, 0 when it was never kept.
        std::uint32_t find(const char* name) const;
        // A copy of a text that is not a name.
        const char* keep(const char* text);
        const char* text(std::uint32_t number) const { return s_.names[number - 1].text; }
        // The number kept in front of a text this table keeps.
        static std::uint32_t numberOf(const char* kept)
        {
            std::uint32_t number;
            std::memcpy(&number, kept - sizeof number, sizeof number);
            return number;
        }
        std::uint32_t size() const { return static_cast<std::uint32_t>(s_.names.size()); }
        // Where a name is defined, as the offset + 1 from the code start (0 for none): its first
        // definition in the code, and its latest among the records stored so far.
        std::uint32_t& first(std::uint32_t number) { return s_.names[number - 1].first; }
        std::uint32_t first(std::uint32_t number) const { return number ? s_.names[number - 1].first : 0; }
        std::uint32_t& latest(std::uint32_t number) { return s_.names[number - 1].latest; }
        void clearFirstDefinitions()
        {
            for (Name& n : s_.names) n.first = 0;
        }
        // Empties the table; its memory goes to a process-wide pool for the next table.
        void clear();
        ~NameTable() { clear(); }

    private:
        struct Name {
            const char* text;
            std::uint32_t length;
            std::uint32_t hash;
            std::uint32_t slot;
            std::uint32_t first;
            std::uint32_t latest;
        };
        struct Block {
            std::unique_ptr<char[]> bytes;
            std::size_t size;
        };
        struct Storage {
            std::vector<Name> names;
            std::vector<std::uint32_t> slots;  // open addressing: a name's number, 0 for empty
            std::vector<Block> blocks;         // the texts, in blocks that never move
        };
        const char* store(const char* text, std::size_t length, std::uint32_t number);
        void takeStorage();
        void grow();
        static std::vector<Storage>& spareStorage();

        Storage s_;
        std::size_t usedBlocks_ = 0;
        char* free_ = nullptr;
        std::size_t left_ = 0;
    };

    // Records in chunks that never move, so stored records keep their addresses. A chunk is
    // aligned to its size and starts with its buffer, so a stored record finds its buffer
    // without a field of its own. Emptied chunks go to a bounded process-wide pool: scripts are
    // compiled again and again, and fresh memory for every record costs more than encoding it.
    // Stored records own nothing, so a chunk's old records are simply overwritten.
    class RecordList {
    public:
        explicit RecordList(CodeBuffer* owner) : owner_(owner) {}
        RecordList(const RecordList&) = delete;
        RecordList& operator=(const RecordList&) = delete;
        ~RecordList() { clear(); }

        Encoding& store(const Encoding& e, const char* text)
        {
            if (used_ == kPerChunk) addChunk();
            Encoding* slot = ::new (chunks_.back()->slot(used_)) Encoding(Encoding::StoredKey(), e, text);
            ++used_;
            ++size_;
            return *slot;
        }
        Encoding& operator[](std::size_t i) { return *chunks_[i / kPerChunk]->record(i % kPerChunk); }
        const Encoding& operator[](std::size_t i) const { return *chunks_[i / kPerChunk]->record(i % kPerChunk); }
        std::size_t size() const { return size_; }
        void clear();

        static CodeBuffer& ownerOf(const Encoding& stored) { return *Chunk::of(&stored)->owner; }

    private:
        static constexpr std::size_t kChunkBytes = 64 * 1024;
        struct Chunk {
            CodeBuffer* owner;
            alignas(Encoding) unsigned char storage[kChunkBytes - sizeof(CodeBuffer*)];

            void* slot(std::size_t i) { return storage + i * sizeof(Encoding); }
            Encoding* record(std::size_t i) { return std::launder(reinterpret_cast<Encoding*>(slot(i))); }
            const Encoding* record(std::size_t i) const
            {
                return std::launder(reinterpret_cast<const Encoding*>(storage + i * sizeof(Encoding)));
            }
            static Chunk* of(const void* record)
            {
                return reinterpret_cast<Chunk*>(reinterpret_cast<std::uintptr_t>(record) & ~(kChunkBytes - 1));
            }
        };
        static_assert(sizeof(Chunk) == kChunkBytes);
        static constexpr std::size_t kPerChunk = sizeof(Chunk::storage) / sizeof(Encoding);

        void addChunk();
        static std::vector<Chunk*>& spareChunks();

        CodeBuffer* owner_;
        std::vector<Chunk*> chunks_;
        std::size_t used_ = kPerChunk;  // records in use in the last chunk
        std::size_t size_ = 0;
    };

    // A record whose bytes wait for addresses, written in the image already with its own values.
    struct Patch {
        enum Kind : std::uint8_t {
            JUMP,          // the immediate: the offset to the target
            SHORT_JUMP,    // the same, refused beyond a signed byte
            DISPLACEMENT,  // the displacement: its own value plus the target
            IMMEDIATE,     // the immediate: the target
            RESOLVE,       // no field takes the target, but it must exist
            CALL,          // the immediate, an absolute target: the offset to it
            SHORT_CALL,    // the same on a form without four immediate bytes: refused
        };
        std::uint32_t offset;  // the record's, from the code start
        std::uint32_t name;    // the identifier's number; 0 for a call or jump to an absolute target
        std::uint32_t before;  // the offset + 1 of its latest definition before the record, 0 for none
        std::int32_t value;    // the field's own value
        std::uint8_t length;   // the record's bytes
        std::uint8_t field;    // where the field starts in them
        std::uint8_t width;    // the field's bytes
        Kind kind;
    };

    // What linking from the stored bytes needs while the records are collected: the image and
    // the patches. Handed back to a process-wide pool once linked, so that the next buffer
    // writes into memory in use rather than fresh.
    struct Placement {
        std::unique_ptr<std::uint8_t[]> image;
        std::size_t capacity = 0;
        std::vector<Patch> patches;
        std::vector<std::uint8_t> overflow;  // where a record past what the guest can hold is written
    };

    Encoding* appendRecord(const Encoding& encoding);
    // Writes a record just stored, whose name was interned as `name` (else 0), into the image
    // and counts its bytes; false when the records can no longer be linked from the image.
    bool storePlaced(Encoding& e, std::uint32_t name);
    std::uint8_t* imageAt(std::uint32_t at, std::uint32_t bytes)
    {
        return at + static_cast<std::size_t>(bytes) <= imageCapacity_ ? image_ + at : growImage(at, bytes);
    }
    std::uint8_t* growImage(std::uint32_t at, std::uint32_t bytes);
    void takePlacement();
    void dropPlacement();
    static std::vector<std::unique_ptr<Placement>>& sparePlacements();

    static const Encoding& labelRecord();
    // A guest block of `size` bytes for the code, kept as the buffer's; throws when there is none.
    std::uint32_t allocateBlock(std::uint64_t size);
    void link();
    void linkPlaced();
    void linkByPlacing();
    // A record whose bytes wait for addresses: the latest definition of its name before it (0
    // for none) is known when it is placed.
    struct Fixup {
        std::size_t record;
        std::uint32_t before;
    };
    // Gives every record its offset from `block` on, notes each name's first definition and
    // writes every record that needs no address; false when the records need more than `size`
    // bytes.
    bool place(std::uint32_t block, std::uint32_t size, std::vector<Fixup>& fixups);
    void unlink();
    std::uint32_t nameOf(Encoding& e);

    ExternalTable* externals_;
    Platform::Guest& guest_;
    RecordList list_{this};
    NameTable names_;
    // Most bytes the records can take wherever they land (as if every one were enabled).
    std::uint64_t maximumBytes_ = 0;
    // While every record sits where it was stored (none changed since, none whose length
    // depends on where it lands), the records' bytes are written as they are stored, into an
    // image of the code from address 0, and linking copies the image and patches the records
    // that refer to an address.
    bool placed_ = true;
    std::uint32_t placedBytes_ = 0;
    std::unique_ptr<Placement> placement_;
    std::uint8_t* image_ = nullptr;  // the placement's image
    std::size_t imageCapacity_ = 0;
    std::uint32_t code_ = 0;
    std::uint32_t codeSize_ = 0;
    std::string listing_;
    bool hasListing_ = false;
    bool ownsCode_ = true;
    bool finalized_ = false;
};

}  // namespace Asm
