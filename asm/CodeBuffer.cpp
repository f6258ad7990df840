#include "asm/CodeBuffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>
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
}

void CodeBuffer::RecordList::clear()
{
    std::vector<std::vector<Encoding>>& pool = sparePool();
    for (std::vector<Encoding>& chunk : chunks_) {
        if (pool.size() >= kMaxSpareChunks) break;
        chunk.clear();
        pool.push_back(std::move(chunk));
    }
    chunks_.clear();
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
    listing_.clear();
    hasListing_ = false;
    ownsCode_ = true;
    finalized_ = false;
}

Encoding* CodeBuffer::append(const Encoding& encoding)
{
    return &list_.push_back(encoding);
}

int CodeBuffer::instructionCount() const
{
    int n = 0;
    for (std::size_t i = 0; i < list_.size(); ++i) n += list_[i].isEmitting() ? 1 : 0;
    return n;
}

std::uint32_t CodeBuffer::resolveLocal(const char* identifier, std::size_t referrer, bool hasReferrer) const
{
    // The nearest definition at or before the referring record, else the first one after it.
    std::uint32_t candidate = 0;
    for (std::size_t i = 0; i < list_.size(); ++i) {
        if (candidate && (!hasReferrer || i >= referrer)) return candidate;
        const char* label = list_[i].getLabel();
        if (label && std::strcmp(label, identifier) == 0) candidate = list_[i].getAddress();
    }
    return candidate;
}

std::uint32_t CodeBuffer::resolveReference(const char* identifier, std::size_t referrer) const
{
    std::uint32_t target = resolveLocal(identifier, referrer, true);
    if (!target && externals_) target = externals_->find(identifier);
    if (!target) throw Error("Unresolved identifier '%s'", identifier);
    return target;
}

void CodeBuffer::unlink()
{
    guest_.release(code_);
    code_ = 0;
    codeSize_ = 0;
}

void CodeBuffer::link()
{
    // Size for the worst case: an alignment fill depends on where it lands.
    std::uint64_t size = kSpareBytes;
    for (std::size_t i = 0; i < list_.size(); ++i) size += static_cast<std::uint64_t>(list_[i].maximumLength());
    if (size > Platform::Guest::kSize) throw Error("Code too big to link: %llu bytes", static_cast<unsigned long long>(size));
    const std::uint32_t block = guest_.allocate(static_cast<std::uint32_t>(size));
    if (!block) throw Error("Out of guest memory for %u bytes of code", static_cast<unsigned>(size));
    code_ = block;
    codeSize_ = static_cast<std::uint32_t>(size);
    std::uint8_t* out = guest_.host(block, codeSize_);

    // Place every record first so that labels resolve in one lookup each. Records are not
    // changed beyond their addresses, so a failed link leaves them as they were.
    // Each name's first definition; names defined more than once also get all their definitions
    // in list order.
    struct Definitions {
        std::size_t first;
        std::size_t more;  // index into `repeated`, or kNone
    };
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::unordered_map<std::string_view, Definitions> labels;
    std::vector<std::vector<std::size_t>> repeated;
    try {
        std::uint32_t address = block;
        for (std::size_t i = 0; i < list_.size(); ++i) {
            Encoding& e = list_[i];
            e.setAddress(address);
            if (const char* label = e.getLabel()) {
                auto [it, added] = labels.try_emplace(label, Definitions{i, kNone});
                if (!added) {
                    if (it->second.more == kNone) {
                        it->second.more = repeated.size();
                        repeated.push_back({it->second.first});
                    }
                    repeated[it->second.more].push_back(i);
                }
            }
            address += static_cast<std::uint32_t>(e.length(address));
        }
        auto resolve = [&](const char* identifier, std::size_t referrer) -> std::uint32_t {
            auto it = labels.find(std::string_view(identifier));
            if (it != labels.end()) {
                // The nearest definition at or before the referrer, else the first after it.
                std::size_t def = it->second.first;
                if (it->second.more != kNone && def < referrer) {
                    const std::vector<std::size_t>& all = repeated[it->second.more];
                    def = *(std::upper_bound(all.begin(), all.end(), referrer) - 1);
                }
                return list_[def].getAddress();
            }
            const std::uint32_t external = externals_ ? externals_->find(identifier) : 0;
            if (!external) throw Error("Unresolved identifier '%s'", identifier);
            return external;
        };

        for (std::size_t i = 0; i < list_.size(); ++i) {
            const Encoding& e = list_[i];
            const std::uint32_t at = e.getAddress();
            const char* ref = e.getReference();
            const int length = e.length(at);
            std::int32_t immediate = e.getImmediate();
            std::int32_t displacement = e.getDisplacement();
            if (!ref) {
                if (e.hasImmediate() && e.isRelative()) {
                    // A jump or call to an absolute address given as a number.
                    e.checkCallOffset();
                    immediate = static_cast<std::int32_t>(static_cast<std::uint32_t>(immediate) - at -
                                                          static_cast<std::uint32_t>(length));
                }
            } else if (e.isRelative()) {
                const std::uint32_t target = resolve(ref, i);
                immediate = static_cast<std::int32_t>(target - at - static_cast<std::uint32_t>(length));
                e.checkJumpOffset(immediate);
            } else {
                const std::uint32_t target = resolve(ref, i);
                // The field that brought the reference receives the address.
                if (e.isMemoryReference() || (!e.hasImmediate() && e.hasDisplacement())) {
                    displacement = static_cast<std::int32_t>(static_cast<std::uint32_t>(displacement) + target);
                } else if (e.hasImmediate()) {
                    immediate = static_cast<std::int32_t>(target);
                }
            }
            const std::uint32_t offset = at - block;
            if (offset + static_cast<std::uint32_t>(length) > codeSize_) throwInternalError();
            e.writeLinked(out + offset, at, immediate, displacement);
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
    return resolveLocal(name, 0, false);
}

std::uint32_t CodeBuffer::finalize(const char* name)
{
    if (!code_) link();
    if (!name) return code_;
    const std::uint32_t entry = resolveLocal(name, 0, false);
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
