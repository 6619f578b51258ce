#pragma once

#include "Cell.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quelt::walletcore {

// A set of cell hashes as an open-addressing table: walks over cell trees
// insert a hash per cell, and a node per hash cost an allocation each.
// Hashes are uniform, so their first bytes serve as the table's key.
class CellHashSet {
public:
    // False when the hash was there already.
    bool insert(const CellHash &hash)
    {
        if ((size_ + 1) * 2 > slots_.size()) {
            grow();
        }
        return place(hash);
    }
    std::size_t size() const { return size_; }

private:
    bool place(const CellHash &hash)
    {
        const std::size_t mask = slots_.size() - 1;
        std::size_t key;
        std::memcpy(&key, hash.data(), sizeof key);
        for (std::size_t i = key & mask;; i = (i + 1) & mask) {
            if (!used_[i]) {
                used_[i] = 1;
                slots_[i] = hash;
                ++size_;
                return true;
            }
            if (slots_[i] == hash) {
                return false;
            }
        }
    }
    void grow()
    {
        std::vector<CellHash> oldSlots = std::move(slots_);
        std::vector<std::uint8_t> oldUsed = std::move(used_);
        const std::size_t capacity = std::max<std::size_t>(32, oldSlots.size() * 2);
        slots_.assign(capacity, CellHash{});
        used_.assign(capacity, 0);
        size_ = 0;
        for (std::size_t i = 0; i < oldSlots.size(); ++i) {
            if (oldUsed[i]) {
                place(oldSlots[i]);
            }
        }
    }

    std::vector<CellHash> slots_;
    std::vector<std::uint8_t> used_;
    std::size_t size_ = 0;
};

} // namespace quelt::walletcore
