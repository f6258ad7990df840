#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "asm/Encoding.h"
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
    Encoding* append(const Encoding& encoding);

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
        const char* text(std::uint32_t number) const { return names_[number - 1].text; }
        // The number kept in front of a text this table keeps.
        static std::uint32_t numberOf(const char* kept)
        {
            std::uint32_t number;
            std::memcpy(&number, kept - sizeof number, sizeof number);
            return number;
        }
        std::uint32_t size() const { return static_cast<std::uint32_t>(names_.size()); }
        void clear();

    private:
        struct Name {
            const char* text;
            std::uint32_t length;
            std::uint32_t hash;
        };
        const char* store(const char* text, std::size_t length, std::uint32_t number);
        void grow();

        std::vector<Name> names_;
        std::vector<std::uint32_t> slots_;  // open addressing: a name's number, 0 for empty
        std::vector<std::unique_ptr<char[]>> blocks_;
        char* free_ = nullptr;
        std::size_t left_ = 0;
    };

    // A record whose bytes wait for addresses: the latest definition of its name before it (0
    // for none) is known when it is placed.
    struct Fixup {
        std::size_t record;
        std::uint32_t before;
    };
    void link();
    // Gives every record its address from `block` on, notes each name's first definition and
    // writes every record that needs no address; false when the records need more than `size`
    // bytes.
    bool place(std::uint32_t block, std::uint32_t size, std::vector<Fixup>& fixups);
    void unlink();
    std::uint32_t nameOf(Encoding& e);

    // Records in chunks that never move, so stored records keep their addresses. Emptied chunks
    // go to a bounded process-wide pool: scripts are compiled again and again, and fresh memory
    // for every record costs more than encoding it. A pooled chunk keeps its old records, which
    // are overwritten in place when the chunk is used again.
    class RecordList {
    public:
        RecordList() = default;
        RecordList(const RecordList&) = delete;
        RecordList& operator=(const RecordList&) = delete;
        ~RecordList() { clear(); }

        Encoding& store(const Encoding& e, const char* text)
        {
            if (chunks_.empty() || used_ == kChunk) addChunk();
            std::vector<Encoding>& chunk = chunks_.back();
            Encoding* slot;
            if (used_ < chunk.size()) {
                slot = &chunk[used_];
                slot->store(Encoding::StoredKey(), e, text);
            } else {
                slot = &chunk.emplace_back(Encoding::StoredKey(), e, text);
            }
            ++used_;
            ++size_;
            return *slot;
        }
        Encoding& operator[](std::size_t i) { return chunks_[i / kChunk][i % kChunk]; }
        const Encoding& operator[](std::size_t i) const { return chunks_[i / kChunk][i % kChunk]; }
        std::size_t size() const { return size_; }
        void clear();

    private:
        static constexpr std::size_t kChunk = 256;
        void addChunk();

        std::vector<std::vector<Encoding>> chunks_;
        std::size_t used_ = 0;  // records in use in the last chunk
        std::size_t size_ = 0;
    };

    ExternalTable* externals_;
    Platform::Guest& guest_;
    RecordList list_;
    NameTable names_;
    // Most bytes the records can take wherever they land (as if every one were enabled).
    std::uint64_t maximumBytes_ = 0;
    // The address of each name's first definition (by number), as linked; 0 for none.
    std::vector<std::uint32_t> firstDefinition_;
    std::uint32_t code_ = 0;
    std::uint32_t codeSize_ = 0;
    std::string listing_;
    bool hasListing_ = false;
    bool ownsCode_ = true;
    bool finalized_ = false;
};

}  // namespace Asm
