#include "asm/CodeBuffer.h"

#include <algorithm>
#include <cstring>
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

// Spare bytes behind the code, as a margin for anything placed past the computed end.
constexpr std::uint32_t kSpareBytes = 64;

}  // namespace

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
    list_.push_back(encoding);
    return &list_.back();
}

int CodeBuffer::instructionCount() const
{
    int n = 0;
    for (const Encoding& e : list_) n += e.isEmitting() ? 1 : 0;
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
    for (const Encoding& e : list_) size += static_cast<std::uint64_t>(e.maximumLength());
    if (size > Platform::Guest::kSize) throw Error("Code too big to link: %llu bytes", static_cast<unsigned long long>(size));
    const std::uint32_t block = guest_.allocate(static_cast<std::uint32_t>(size));
    if (!block) throw Error("Out of guest memory for %u bytes of code", static_cast<unsigned>(size));
    code_ = block;
    codeSize_ = static_cast<std::uint32_t>(size);
    std::uint8_t* out = guest_.host(block, codeSize_);

    // Place every record first so that labels resolve in one lookup each.
    std::unordered_map<std::string, std::vector<std::size_t>> labels;
    std::vector<std::pair<std::int32_t, std::int32_t>> saved;
    saved.reserve(list_.size());
    try {
        std::uint32_t address = block;
        for (Encoding& e : list_) {
            saved.emplace_back(e.getImmediate(), e.getDisplacement());
            e.setAddress(address);
            address += static_cast<std::uint32_t>(e.length(address));
        }
        // Record indices of each label's definitions, in list order.
        for (std::size_t i = 0; i < list_.size(); ++i) {
            if (const char* label = list_[i].getLabel()) labels[label].push_back(i);
        }
        auto resolve = [&](const char* identifier, std::size_t referrer) -> std::uint32_t {
            auto it = labels.find(identifier);
            if (it != labels.end()) {
                const std::vector<std::size_t>& defs = it->second;
                auto after = std::upper_bound(defs.begin(), defs.end(), referrer);
                const std::size_t def = after != defs.begin() ? *(after - 1) : *after;
                return list_[def].getAddress();
            }
            const std::uint32_t external = externals_ ? externals_->find(identifier) : 0;
            if (!external) throw Error("Unresolved identifier '%s'", identifier);
            return external;
        };

        for (std::size_t i = 0; i < list_.size(); ++i) {
            Encoding& e = list_[i];
            const std::uint32_t at = e.getAddress();
            const char* ref = e.getReference();
            const int length = e.length(at);
            if (!ref) {
                if (e.hasImmediate() && e.isRelative()) {
                    e.setCallOffset(static_cast<std::int32_t>(static_cast<std::uint32_t>(e.getImmediate()) - at -
                                                              static_cast<std::uint32_t>(length)));
                }
            } else if (e.isRelative()) {
                const std::uint32_t target = resolve(ref, i);
                e.setJumpOffset(static_cast<std::int32_t>(target - at - static_cast<std::uint32_t>(length)));
            } else {
                const std::uint32_t target = resolve(ref, i);
                // The field that brought the reference receives the address.
                if (e.isMemoryReference()) {
                    e.addDisplacement(static_cast<std::int32_t>(target));
                } else if (e.hasImmediate()) {
                    e.setImmediate(static_cast<std::int32_t>(target));
                } else if (e.hasDisplacement()) {
                    e.addDisplacement(static_cast<std::int32_t>(target));
                }
            }
            const std::uint32_t offset = at - block;
            if (offset + static_cast<std::uint32_t>(length) > codeSize_) throwInternalError();
            e.writeCode(out + offset, at, true);
        }
        // The block may hold code the emulator translated before it was released and reused.
        guest_.invalidateCode(block, codeSize_);
    } catch (...) {
        // Leave nothing half-linked: the records get their values back and the block goes.
        for (std::size_t i = 0; i < saved.size(); ++i) {
            list_[i].setImmediate(saved[i].first);
            list_[i].setDisplacement(saved[i].second);
            list_[i].setAddress(0);
        }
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
        for (const Encoding& e : list_) e.printCode(listing_);
        if (!listing_.empty() && listing_.back() == '\n') listing_.pop_back();
        hasListing_ = true;
    }
    return listing_.c_str();
}

void CodeBuffer::clearListing()
{
    listing_.clear();
    hasListing_ = false;
}

}  // namespace Asm
