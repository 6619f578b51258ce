#pragma once

#include "Cell.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace quelt::walletcore {

// A set of cell hashes as an open-addressing table: walks over cell trees
// insert a hash per cell, and a node per hash cost an allocation each.
// Hashes are uniform, so their first bytes serve as the table's key. Each
// hash may carry a number (its place in the caller's own list, say), set
// when it is first inserted.
//
// Most walks see a few dozen cells: the first table lives inside the set,
// so they allocate nothing (a table of a kilobyte or more from the heap also
// makes the allocator sort its free lists on every run).
class CellHashSet {
public:
    CellHashSet() { std::memset(inlineUsed_, 0, sizeof inlineUsed_); }
    CellHashSet(const CellHashSet &) = delete;
    CellHashSet &operator=(const CellHashSet &) = delete;

    // False when the hash was there already.
    bool insert(const CellHash &hash) { return insert(hash, 0).second; }
    // The number stored with the hash, and whether it was inserted now (with
    // `value`).
    std::pair<std::uint32_t, bool> insert(const CellHash &hash, std::uint32_t value)
    {
        if ((size_ + 1) * 2 > capacity_) {
            grow();
        }
        return place(hash, value);
    }
    std::size_t size() const { return size_; }

private:
    static constexpr std::size_t kInline = 64;

    struct Slot {
        CellHash hash;
        std::uint32_t value;
    };

    std::pair<std::uint32_t, bool> place(const CellHash &hash, std::uint32_t value)
    {
        const std::size_t mask = capacity_ - 1;
        std::size_t key;
        std::memcpy(&key, hash.data(), sizeof key);
        for (std::size_t i = key & mask;; i = (i + 1) & mask) {
            if (!used_[i]) {
                used_[i] = 1;
                slots_[i].hash = hash;
                slots_[i].value = value;
                ++size_;
                return {value, true};
            }
            if (slots_[i].hash == hash) {
                return {slots_[i].value, false};
            }
        }
    }
    void grow()
    {
        const std::size_t oldCapacity = capacity_;
        Slot *oldSlots = slots_;
        const std::uint8_t *oldUsed = used_;
        std::unique_ptr<Slot[]> keepSlots = std::move(heapSlots_);
        std::unique_ptr<std::uint8_t[]> keepUsed = std::move(heapUsed_);
        capacity_ = oldCapacity * 2;
        heapSlots_ = std::make_unique_for_overwrite<Slot[]>(capacity_);
        heapUsed_ = std::make_unique<std::uint8_t[]>(capacity_);
        slots_ = heapSlots_.get();
        used_ = heapUsed_.get();
        size_ = 0;
        for (std::size_t i = 0; i < oldCapacity; ++i) {
            if (oldUsed[i]) {
                place(oldSlots[i].hash, oldSlots[i].value);
            }
        }
    }

    Slot inlineSlots_[kInline];
    std::uint8_t inlineUsed_[kInline];
    std::unique_ptr<Slot[]> heapSlots_;
    std::unique_ptr<std::uint8_t[]> heapUsed_;
    Slot *slots_ = inlineSlots_;
    std::uint8_t *used_ = inlineUsed_;
    std::size_t capacity_ = kInline;
    std::size_t size_ = 0;
};

} // namespace quelt::walletcore
