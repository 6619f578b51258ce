#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace quelt::walletcore {

class Cell;
class CellArena;
// Cells are immutable and shared: a tree of cells is a DAG of these handles.
using CellRef = std::shared_ptr<const Cell>;
using CellHash = std::array<std::uint8_t, 32>;

enum class CellType : std::uint8_t {
    Ordinary = 0,
    PrunedBranch = 1,
    Library = 2,
    MerkleProof = 3,
    MerkleUpdate = 4,
};

// One cell: up to 1023 data bits and up to four references. Construction
// validates the cell (exotic layouts, level and depth limits) and computes its
// level mask, hashes and depths once, so hashing a tree later costs nothing.
// Storage is sized to the cell: its data bytes and one hash and depth per
// significant level (one for every ordinary cell), so a large tree of small
// cells stays small in memory.
class Cell {
public:
    static constexpr unsigned kMaxBits = 1023;
    static constexpr unsigned kMaxRefs = 4;
    static constexpr unsigned kMaxLevel = 3;
    // Deeper trees are refused: the chain itself never accepts them, and the
    // bound keeps recursive walks and destruction of hostile input shallow.
    static constexpr unsigned kMaxDepth = 1024;

    // `data` holds at least ceil(bitLength / 8) bytes; bits after bitLength are
    // ignored. Throws WalletCoreError for an invalid cell.
    static CellRef create(std::span<const std::uint8_t> data, unsigned bitLength, std::span<const CellRef> refs,
                          bool exotic = false);
    // The same, taking the references over instead of copying them: a reader
    // that holds each child once saves a count up and down per reference.
    static CellRef createTaking(std::span<const std::uint8_t> data, unsigned bitLength, std::span<CellRef> refs,
                                bool exotic = false);
    // The same, the cell's memory taken from `arena` (see CellArena).
    static CellRef createTaking(std::span<const std::uint8_t> data, unsigned bitLength, std::span<CellRef> refs,
                                bool exotic, CellArena &arena);
    // The ordinary cell without bits and references.
    static const CellRef &empty();

    CellType type() const { return type_; }
    bool isExotic() const { return type_ != CellType::Ordinary; }
    unsigned bitLength() const { return bitLength_; }
    // ceil(bitLength / 8) bytes; when bitLength is not a multiple of eight the
    // last byte carries the completion tag (a one bit after the data). At
    // least kDataPadding zero bytes follow inside the cell, so a reader may
    // load a whole word at any of its data bytes.
    static constexpr unsigned kDataPadding = 8;
    std::span<const std::uint8_t> data() const { return {dataBytes(), (bitLength_ + 7u) / 8u}; }
    bool bit(unsigned index) const { return (dataBytes()[index / 8] >> (7 - index % 8)) & 1u; }

    unsigned refCount() const { return refCount_; }
    // A slot after the cell's references (up to kMaxRefs) reads as null.
    const CellRef &ref(unsigned index) const { return index < refCount_ ? refs_[index] : missingRef(index); }
    std::span<const CellRef> refs() const { return {refs_, refCount_}; }

    std::uint8_t levelMask() const { return levelMask_; }
    unsigned level() const;
    // Hash and depth at a level; a level at or above the cell's own level gives
    // the representation hash and depth.
    const CellHash &hash(unsigned level = kMaxLevel) const { return hashAt(hashIndex(level)); }
    std::uint16_t depth(unsigned level = kMaxLevel) const { return depthAt(hashIndex(level)); }
    std::string hashHex(unsigned level = kMaxLevel) const;

    // Descriptor bytes as a bag of cells writes them.
    std::uint8_t d1() const;
    std::uint8_t d2() const;

    // Asks the memory for what making a parent reads of `cell` (its counts,
    // its level and its first hash and depth), so that a reader making many
    // cells can ask some cells ahead and the waits overlap. `refCount` is
    // the cell's own, which the caller knows without reading the cell.
    static void prefetchAsChild(const Cell *cell, unsigned refCount)
    {
        const auto *p = reinterpret_cast<const char *>(cell);
        // The shared counts lie just before the cell, the references and
        // then the hash just after it (see CellBlock).
        const char *hash = p + sizeof(Cell) + refCount * sizeof(CellRef);
        __builtin_prefetch(p - 16);
        __builtin_prefetch(p + sizeof(Cell) - 8);
        __builtin_prefetch(hash);
        __builtin_prefetch(hash + sizeof(CellHash) + 1);
    }

    // Two cells are equal when their representation hashes are.
    bool operator==(const Cell &other) const { return hash() == other.hash(); }

    // Construction goes through create(); the tag keeps the constructor usable
    // by make_shared only.
    struct Private {};
    explicit Cell(Private) {}
    // The storage lives in the same allocation as the cell, so a cell is
    // never copied or moved.
    Cell(const Cell &) = delete;
    Cell &operator=(const Cell &) = delete;

private:
    static const CellRef &missingRef(unsigned index);
    template <unsigned Refs, unsigned Slots>
    friend struct CellBlock;
    unsigned hashIndex(unsigned level) const { return hashIndexByLevel_[level > kMaxLevel ? kMaxLevel : level]; }
    // Fills the storage (sized by the caller from the level mask) and
    // computes the hashes and depths.
    void finalize(const std::uint8_t *data, unsigned storedHashes, unsigned childShift);
    template <bool Take, typename Refs>
    static CellRef make(std::span<const std::uint8_t> data, unsigned bitLength, Refs refs, bool exotic,
                        CellArena *arena);
    // An ordinary cell of level 0, the commonest kind: its one hash taken
    // straight from its parts.
    template <bool Take, typename Refs>
    static CellRef makeOrdinary(const std::uint8_t *data, unsigned bitLength, Refs refs, CellArena *arena);

    // Storage: hashCount_ hashes, then (as bytes in the slots after them)
    // hashCount_ big-endian depths and the data.
    const CellHash &hashAt(unsigned i) const { return storage_[i]; }
    const std::uint8_t *tail() const { return reinterpret_cast<const std::uint8_t *>(storage_ + hashCount_); }
    std::uint16_t depthAt(unsigned i) const
    {
        const std::uint8_t *p = tail() + 2 * i;
        return std::uint16_t(p[0] << 8 | p[1]);
    }
    const std::uint8_t *dataBytes() const { return tail() + 2 * hashCount_; }

    CellType type_ = CellType::Ordinary;
    std::uint8_t levelMask_ = 0;
    std::uint16_t bitLength_ = 0;
    std::uint8_t refCount_ = 0;
    std::uint8_t hashCount_ = 0;
    std::array<std::uint8_t, kMaxLevel + 1> hashIndexByLevel_{};
    // The references and the hash-sized slots lie after the cell in its
    // allocation, each sized to the cell: room for four references in every
    // cell cost 16 bytes for each one a cell does not have.
    CellRef *refs_ = nullptr;
    CellHash *storage_ = nullptr;
};

// Memory for many cells made one after another, as a reader of a bag of
// cells makes them: cells are laid out in blocks of 32 KiB in the order they
// are made, so a tree's cells lie together, and each takes no allocation of
// its own. A block is given back when the last of its cells goes (and the
// arena has moved past it), from any thread: a cell kept after the rest of
// its tree is gone keeps its block. The arena itself may go before its
// cells.
class CellArena {
public:
    static constexpr std::size_t kBlockBytes = 32 * 1024;

    CellArena() = default;
    CellArena(const CellArena &) = delete;
    CellArena &operator=(const CellArena &) = delete;
    ~CellArena();

    void *allocate(std::size_t bytes, std::size_t alignment);
    // Gives back memory allocate() returned, of whatever arena.
    static void release(void *pointer) noexcept;

private:
    std::uint8_t *block_ = nullptr;
    std::size_t used_ = 0;
    std::uint32_t cells_ = 0;
};

std::string toHex(std::span<const std::uint8_t> bytes);

// SHA-256 as cells are hashed: no look-up of the algorithm per call, which
// costs more than hashing a few hundred bytes.
CellHash sha256(std::span<const std::uint8_t> data);

} // namespace quelt::walletcore
