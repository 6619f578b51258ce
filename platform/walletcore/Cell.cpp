#include "Cell.h"

#include "Sha256.h"
#include "WalletCoreError.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quelt::walletcore {
namespace {

unsigned levelOfMask(std::uint8_t mask) { return mask == 0 ? 0u : 32u - unsigned(std::countl_zero(std::uint32_t(mask))); }

// A level takes a hash of its own only when the mask marks it (level 0 always).
bool isSignificant(std::uint8_t mask, unsigned level) { return level == 0 || ((mask >> (level - 1)) & 1u); }

std::uint16_t readBe16(const std::uint8_t *p) { return std::uint16_t((p[0] << 8) | p[1]); }

[[noreturn]] void fail(const std::string &message) { throw WalletCoreError(message); }

// Bits set in a level mask (at most three): a table, since without a
// population-count instruction std::popcount is a library call.
unsigned maskBits(unsigned mask)
{
    static constexpr std::uint8_t kBits[8] = {0, 1, 1, 2, 1, 2, 2, 3};
    return kBits[mask & 7u];
}

} // namespace

CellHash sha256(std::span<const std::uint8_t> data)
{
    CellHash out;
    sha256Digest(data.data(), data.size(), out.data());
    return out;
}

std::string toHex(std::span<const std::uint8_t> bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.resize(bytes.size() * 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 0xF];
    }
    return out;
}

const CellRef &Cell::empty()
{
    static const CellRef cell = Cell::create({}, 0, {});
    return cell;
}

namespace {

void dropHolds(std::uint8_t *block, std::uint32_t count) noexcept;

// Letting a tree go one cell after another waits, at every step, for the
// next cell's counts and references to come from memory, when the cell is
// reached through its parent just released. Cells are let go breadth first
// instead, through a queue of the references taken from the cells going:
// the queue shows which cells come some steps ahead, and those are asked
// for early, so that the waits overlap. (A reference not the last to its
// cell only counts down when its turn comes.)
class ReleaseQueue {
public:
    ~ReleaseQueue();

    // Takes the references over; lets them go, and all they were the last
    // to hold, unless a release further up does that already.
    template <std::size_t N>
    void take(std::array<CellRef, N> &refs) noexcept
    {
        for (CellRef &ref : refs) {
            if (ref && !push(ref))
                ref.reset(); // no room: it goes now, one cell after another
        }
        if (!draining_)
            drain();
    }

    // While the queue lets cells go, the arena's counts of the cells of one
    // block are settled together, when the cells let go move to another
    // block or the queue is through: one atomic step per run of a block's
    // cells instead of one per cell. Returns whether it took the release.
    bool holdRelease(std::uint8_t *block) noexcept
    {
        if (!draining_)
            return false;
        if (block != heldBlock_) {
            settleHeld();
            heldBlock_ = block;
        }
        ++heldCount_;
        return true;
    }

private:
    void settleHeld() noexcept
    {
        if (heldCount_ != 0)
            dropHolds(heldBlock_, heldCount_);
        heldBlock_ = nullptr;
        heldCount_ = 0;
    }
    bool push(CellRef &ref) noexcept
    {
        try {
            cells_.push_back(std::move(ref));
            return true;
        } catch (...) {
            return false;
        }
    }
    void drain() noexcept;

    std::vector<CellRef> cells_;
    std::size_t next_ = 0;
    bool draining_ = false;
    std::uint8_t *heldBlock_ = nullptr;
    std::uint32_t heldCount_ = 0;
};

// Whether this thread's queue is gone: trees kept by static objects are let
// go after it, one cell after another.
thread_local bool releaseQueueGone = false;
thread_local ReleaseQueue releaseQueue;

ReleaseQueue::~ReleaseQueue() { releaseQueueGone = true; }

void ReleaseQueue::drain() noexcept
{
    // How many cells ahead the queue asks for its cells.
    constexpr std::size_t kAhead = 8;
    // Kept for the next tree up to a megabyte.
    constexpr std::size_t kMostKept = 65536;
    draining_ = true;
    while (next_ < cells_.size()) {
        if (next_ + kAhead < cells_.size()) {
            const auto *cell = reinterpret_cast<const char *>(cells_[next_ + kAhead].get());
            // Its shared counts and their table just before it, its
            // references just after it.
            __builtin_prefetch(cell - 24);
            __builtin_prefetch(cell - 9);
            __builtin_prefetch(cell + sizeof(Cell));
            __builtin_prefetch(cell + sizeof(Cell) + Cell::kMaxRefs * sizeof(CellRef) - 1);
        }
        // Moved out first: letting it go may add to the queue.
        CellRef cell = std::move(cells_[next_++]);
        cell.reset();
        // The cells let go are dropped from the front once they are half
        // the queue, so that it stays about as long as the widest level.
        if (next_ >= 4096 && next_ * 2 >= cells_.size()) {
            std::move(cells_.begin() + std::ptrdiff_t(next_), cells_.end(), cells_.begin());
            cells_.resize(cells_.size() - next_);
            next_ = 0;
        }
    }
    settleHeld();
    cells_.clear();
    next_ = 0;
    if (cells_.capacity() > kMostKept)
        std::vector<CellRef>().swap(cells_);
    draining_ = false;
}

} // namespace

// A cell with its references and storage in one allocation: `Refs`
// references and `Slots` hash-sized slots for the hashes, depths and data.
template <unsigned Refs, unsigned Slots>
struct CellBlock : Cell {
    CellBlock() : Cell(Private{})
    {
        refs_ = references.data();
        storage_ = slots.data();
        // prefetchAsChild() counts on this layout (a cell without references
        // has a byte of empty array before its slots).
        assert(Refs == 0
               || reinterpret_cast<const char *>(slots.data())
                      == reinterpret_cast<const char *>(static_cast<const Cell *>(this)) + sizeof(Cell)
                             + Refs * sizeof(CellRef));
    }
    ~CellBlock()
    {
        if constexpr (Refs != 0) {
            if (!releaseQueueGone)
                releaseQueue.take(references);
        }
    }
    std::array<CellRef, Refs> references;
    std::array<CellHash, Slots> slots;
};

namespace {

constexpr unsigned kMostSlots = Cell::kMaxLevel + 1 + (2 * (Cell::kMaxLevel + 1) + 128 + Cell::kDataPadding + 31) / 32;

// What allocate_shared needs to take a cell's memory from an arena.
template <typename T>
struct ArenaAllocator {
    using value_type = T;
    explicit ArenaAllocator(CellArena *a) : arena(a) {}
    template <typename U>
    ArenaAllocator(const ArenaAllocator<U> &other) : arena(other.arena)
    {
    }
    T *allocate(std::size_t n) { return static_cast<T *>(arena->allocate(n * sizeof(T), alignof(T))); }
    void deallocate(T *p, std::size_t) noexcept { CellArena::release(p); }
    template <typename U>
    bool operator==(const ArenaAllocator<U> &other) const
    {
        return arena == other.arena;
    }
    CellArena *arena;
};

template <unsigned Refs, unsigned... Slots>
std::shared_ptr<Cell> allocateCell(unsigned slots, CellArena *arena, std::integer_sequence<unsigned, Slots...>)
{
    std::shared_ptr<Cell> cell;
    // One branch per size; sizes start at one slot.
    if (arena) {
        const ArenaAllocator<char> allocator(arena);
        ((slots == Slots + 1 ? (cell = std::allocate_shared<CellBlock<Refs, Slots + 1>>(allocator), true) : false)
         || ...);
    } else {
        ((slots == Slots + 1 ? (cell = std::make_shared<CellBlock<Refs, Slots + 1>>(), true) : false) || ...);
    }
    return cell;
}

std::shared_ptr<Cell> allocateCell(unsigned refs, unsigned slots, CellArena *arena)
{
    constexpr auto sizes = std::make_integer_sequence<unsigned, kMostSlots>();
    switch (refs) {
    case 0:
        return allocateCell<0>(slots, arena, sizes);
    case 1:
        return allocateCell<1>(slots, arena, sizes);
    case 2:
        return allocateCell<2>(slots, arena, sizes);
    case 3:
        return allocateCell<3>(slots, arena, sizes);
    default:
        return allocateCell<4>(slots, arena, sizes);
    }
}

// The head of an arena's block: how many of its cells live, plus a large
// bias while the arena still allocates from it, so that the arena counts
// its cells without an atomic step for each and settles once when it moves
// on.
struct ArenaBlockHead {
    std::atomic<std::uint32_t> holds;
};
constexpr std::size_t kArenaHeadBytes = 16;
constexpr std::uint32_t kArenaBias = 1u << 30;
static_assert(sizeof(ArenaBlockHead) <= kArenaHeadBytes);

// Blocks given back, kept for the next arena up to 8 MiB: freed at once, the
// blocks of a large tree would come back to the allocator together and be
// handed to the system, and the next tree read would fault every page of
// them in again. (Cells allocated one by one left as much in the
// allocator's free lists.)
class FreeBlocks {
public:
    static constexpr std::size_t kMostKept = 8 * 1024 * 1024 / CellArena::kBlockBytes;

    std::uint8_t *take()
    {
        {
            const std::lock_guard lock(mutex_);
            if (count_ > 0)
                return blocks_[--count_];
        }
        return static_cast<std::uint8_t *>(std::aligned_alloc(CellArena::kBlockBytes, CellArena::kBlockBytes));
    }
    void give(std::uint8_t *block) noexcept
    {
        {
            const std::lock_guard lock(mutex_);
            if (count_ < kMostKept) {
                blocks_[count_++] = block;
                return;
            }
        }
        std::free(block);
    }
private:
    std::mutex mutex_;
    std::size_t count_ = 0;
    std::array<std::uint8_t *, kMostKept> blocks_{};
};

FreeBlocks &freeBlocks()
{
    // Never destroyed: cells of static trees may go after it would; the
    // blocks it keeps go with the process.
    static FreeBlocks *blocks = new FreeBlocks;
    return *blocks;
}

void dropHolds(std::uint8_t *block, std::uint32_t count) noexcept
{
    auto *head = reinterpret_cast<ArenaBlockHead *>(block);
    if (head->holds.fetch_sub(count, std::memory_order_acq_rel) == count) {
        head->~ArenaBlockHead();
        freeBlocks().give(block);
    }
}

} // namespace

const CellRef &Cell::missingRef(unsigned index)
{
    static const CellRef kNone;
    if (index >= kMaxRefs)
        throw std::out_of_range("Cell reference index out of range");
    return kNone;
}

CellArena::~CellArena()
{
    if (block_)
        dropHolds(block_, kArenaBias - cells_);
}

void *CellArena::allocate(std::size_t bytes, std::size_t alignment)
{
    std::size_t at = (used_ + alignment - 1) & ~(alignment - 1);
    if (!block_ || at + bytes > kBlockBytes) {
        if (kArenaHeadBytes + bytes > kBlockBytes || alignment > kArenaHeadBytes)
            throw std::bad_alloc();
        // Blocks are aligned to their size, so a cell finds its block from
        // its own address.
        std::uint8_t *block = freeBlocks().take();
        if (!block)
            throw std::bad_alloc();
        new (block) ArenaBlockHead{kArenaBias};
        if (block_)
            dropHolds(block_, kArenaBias - cells_);
        block_ = block;
        cells_ = 0;
        at = kArenaHeadBytes;
    }
    ++cells_;
    used_ = at + bytes;
    return block_ + at;
}

void CellArena::release(void *pointer) noexcept
{
    auto *block = reinterpret_cast<std::uint8_t *>(reinterpret_cast<std::uintptr_t>(pointer) & ~(kBlockBytes - 1));
    if (!releaseQueueGone && releaseQueue.holdRelease(block))
        return;
    dropHolds(block, 1);
}

CellRef Cell::create(std::span<const std::uint8_t> data, unsigned bitLength, std::span<const CellRef> refs, bool exotic)
{
    return make<false>(data, bitLength, refs, exotic, nullptr);
}

CellRef Cell::createTaking(std::span<const std::uint8_t> data, unsigned bitLength, std::span<CellRef> refs, bool exotic)
{
    return make<true>(data, bitLength, refs, exotic, nullptr);
}

CellRef Cell::createTaking(std::span<const std::uint8_t> data, unsigned bitLength, std::span<CellRef> refs, bool exotic,
                           CellArena &arena)
{
    return make<true>(data, bitLength, refs, exotic, &arena);
}

template <bool Take, typename Refs>
CellRef Cell::makeOrdinary(const std::uint8_t *data, unsigned bitLength, Refs refs, CellArena *arena)
{
    const unsigned refCount = unsigned(refs.size());
    const unsigned bytes = (bitLength + 7u) / 8u;
    // What the hash covers: the descriptor bytes, the data, the children's
    // depths, then their hashes.
    std::uint8_t input[2 + 128 + kMaxRefs * (2 + 32) + kSha256PaddingRoom];
    input[0] = std::uint8_t(refCount);
    input[1] = std::uint8_t(bitLength / 8 + bytes);
    // A cell without data may come with no data pointer at all.
    if (bytes)
        std::memcpy(input + 2, data, bytes);
    if (bitLength % 8) {
        const unsigned used = bitLength % 8;
        std::uint8_t &last = input[2 + bytes - 1];
        last = std::uint8_t((last & (0xFF00u >> used)) | (0x80u >> used));
    }
    std::uint8_t *depths = input + 2 + bytes;
    std::uint8_t *hashes = depths + 2 * refCount;
    unsigned maxChildDepth = 0;
    for (unsigned i = 0; i < refCount; ++i) {
        const Cell &child = *refs[i];
        const std::uint8_t *d = child.tail();
        maxChildDepth = std::max<unsigned>(maxChildDepth, readBe16(d));
        depths[2 * i] = d[0];
        depths[2 * i + 1] = d[1];
        std::memcpy(hashes + 32 * i, child.storage_[0].data(), 32);
    }
    const unsigned depth = refCount ? maxChildDepth + 1 : 0;
    if (depth > kMaxDepth)
        fail("Cell tree is deeper than 1024");

    const unsigned slots = 1 + (2u + bytes + kDataPadding + 31u) / 32u;
    std::shared_ptr<Cell> cell = allocateCell(refCount, slots, arena);
    cell->bitLength_ = std::uint16_t(bitLength);
    cell->refCount_ = std::uint8_t(refCount);
    cell->hashCount_ = 1;
    for (unsigned i = 0; i < refCount; ++i) {
        if constexpr (Take) {
            cell->refs_[i] = std::move(refs[i]);
        } else {
            cell->refs_[i] = refs[i];
        }
    }
    auto *tail = reinterpret_cast<std::uint8_t *>(cell->storage_ + 1);
    tail[0] = std::uint8_t(depth >> 8);
    tail[1] = std::uint8_t(depth);
    std::memcpy(tail + 2, input + 2, bytes);
    std::memset(tail + 2 + bytes, 0, kDataPadding);
    sha256DigestPadding(input, 2 + bytes + 34 * refCount, cell->storage_[0].data());
    return cell;
}

template <bool Take, typename Refs>
CellRef Cell::make(std::span<const std::uint8_t> data, unsigned bitLength, Refs refs, bool exotic, CellArena *arena)
{
    if (bitLength > kMaxBits)
        fail("Cell data is longer than 1023 bits");
    if (refs.size() > kMaxRefs)
        fail("Cell has more than 4 references");
    const unsigned bytes = (bitLength + 7) / 8;
    if (data.size() < bytes)
        fail("Cell data is shorter than its bit length");
    if (!exotic) {
        std::uint8_t childLevels = 0;
        for (const CellRef &ref : refs) {
            if (!ref)
                fail("Cell reference is null");
            childLevels |= ref->levelMask_;
        }
        if (childLevels == 0)
            return makeOrdinary<Take>(data.data(), bitLength, refs, arena);
    }
    // The data with its completion tag, in a scratch buffer until the
    // cell's level (and so the size of its storage) is known.
    std::array<std::uint8_t, 128> buffer;
    std::copy_n(data.begin(), bytes, buffer.begin());
    if (bitLength % 8) {
        const unsigned used = bitLength % 8;
        std::uint8_t &last = buffer[bytes - 1];
        last = std::uint8_t((last & (0xFF00u >> used)) | (0x80u >> used));
    }
    for (const CellRef &ref : refs) {
        if (!ref)
            fail("Cell reference is null");
    }
    CellType type = CellType::Ordinary;
    if (exotic) {
        if (bitLength < 8)
            fail("Exotic cell has fewer than 8 data bits");
        const std::uint8_t tag = buffer[0];
        if (tag < 1 || tag > 4)
            fail("Unknown exotic cell type " + std::to_string(tag));
        type = CellType(tag);
    }

    std::uint8_t levelMask = 0;
    unsigned childShift = 0;
    unsigned storedHashes = 0;
    const unsigned refCount = unsigned(refs.size());
    switch (type) {
    case CellType::Ordinary:
        for (const CellRef &ref : refs)
            levelMask |= ref->levelMask_;
        break;
    case CellType::PrunedBranch: {
        if (refCount != 0)
            fail("Pruned branch cell has references");
        if (bitLength < 16)
            fail("Pruned branch cell is too short");
        const std::uint8_t mask = buffer[1];
        if (mask == 0 || mask > 7)
            fail("Pruned branch cell has an invalid level mask");
        storedHashes = maskBits(mask);
        if (bitLength != 16 + storedHashes * (256 + 16))
            fail("Pruned branch cell has a wrong size");
        levelMask = mask;
        break;
    }
    case CellType::Library:
        if (refCount != 0 || bitLength != 8 + 256)
            fail("Library cell has a wrong layout");
        break;
    case CellType::MerkleProof:
        if (refCount != 1 || bitLength != 8 + 256 + 16)
            fail("Merkle proof cell has a wrong layout");
        levelMask = refs[0]->levelMask_ >> 1;
        childShift = 1;
        break;
    case CellType::MerkleUpdate:
        if (refCount != 2 || bitLength != 8 + 2 * (256 + 16))
            fail("Merkle update cell has a wrong layout");
        levelMask = std::uint8_t((refs[0]->levelMask_ | refs[1]->levelMask_) >> 1);
        childShift = 1;
        break;
    }

    if (type == CellType::MerkleProof || type == CellType::MerkleUpdate) {
        // A Merkle cell names the level-0 hash and depth of each child; they
        // must agree with the children it actually carries.
        for (unsigned i = 0; i < refCount; ++i) {
            const std::uint8_t *storedHash = buffer.data() + 1 + 32 * i;
            const std::uint8_t *storedDepth = buffer.data() + 1 + 32 * refCount + 2 * i;
            const CellRef &child = refs[i];
            if (!std::equal(storedHash, storedHash + 32, child->hash(0).begin()))
                fail("Merkle cell hash does not match its child");
            if (readBe16(storedDepth) != child->depth(0))
                fail("Merkle cell depth does not match its child");
        }
    }

    const unsigned hashCount = maskBits(levelMask) + 1;
    const unsigned slots = hashCount + (2u * hashCount + bytes + kDataPadding + 31u) / 32u;
    std::shared_ptr<Cell> cell = allocateCell(refCount, slots, arena);
    cell->type_ = type;
    cell->levelMask_ = levelMask;
    cell->bitLength_ = std::uint16_t(bitLength);
    cell->refCount_ = std::uint8_t(refCount);
    cell->hashCount_ = std::uint8_t(hashCount);
    for (unsigned i = 0; i < refCount; ++i) {
        if constexpr (Take) {
            cell->refs_[i] = std::move(refs[i]);
        } else {
            cell->refs_[i] = refs[i];
        }
    }
    cell->finalize(buffer.data(), storedHashes, childShift);
    return cell;
}

unsigned Cell::level() const { return levelOfMask(levelMask_); }

std::string Cell::hashHex(unsigned level) const { return toHex(hash(level)); }

std::uint8_t Cell::d1() const
{
    return std::uint8_t(refCount_ + (isExotic() ? 8 : 0) + 32 * levelMask_);
}

std::uint8_t Cell::d2() const { return std::uint8_t(bitLength_ / 8 + (bitLength_ + 7) / 8); }

void Cell::finalize(const std::uint8_t *data, unsigned storedHashes, unsigned childShift)
{
    const unsigned dataBytes = (bitLength_ + 7u) / 8u;
    auto *hashes = reinterpret_cast<std::uint8_t *>(storage_);
    auto *depths = reinterpret_cast<std::uint8_t *>(storage_ + hashCount_);
    std::copy_n(data, dataBytes, depths + 2 * hashCount_);
    std::fill_n(depths + 2 * hashCount_ + dataBytes, kDataPadding, std::uint8_t(0));
    auto setDepth = [&](unsigned i, unsigned depth) {
        depths[2 * i] = std::uint8_t(depth >> 8);
        depths[2 * i + 1] = std::uint8_t(depth);
    };

    if (type_ == CellType::PrunedBranch) {
        const std::uint8_t *p = data + 2;
        for (unsigned i = 0; i < storedHashes; ++i)
            std::copy_n(p + 32 * i, 32, hashes + 32 * i);
        for (unsigned i = 0; i < storedHashes; ++i)
            setDepth(i, readBe16(p + 32 * storedHashes + 2 * i));
    }

    for (unsigned level = 0; level <= kMaxLevel; ++level)
        hashIndexByLevel_[level] = std::uint8_t(maskBits(unsigned(levelMask_) & ((1u << level) - 1u)));

    const unsigned topLevel = levelOfMask(levelMask_);
    unsigned index = storedHashes;
    const unsigned firstComputed = storedHashes;
    for (unsigned lvl = 0; lvl <= topLevel; ++lvl) {
        if (!isSignificant(levelMask_, lvl))
            continue;
        if (type_ == CellType::PrunedBranch && lvl < topLevel)
            continue;
        std::uint8_t buffer[2 + 128 + 4 * (2 + 32)];
        std::size_t n = 0;
        buffer[n++] = std::uint8_t(refCount_ + (isExotic() ? 8 : 0) + 32 * (levelMask_ & ((1u << lvl) - 1u)));
        buffer[n++] = d2();
        if (index == firstComputed) {
            std::copy_n(data, dataBytes, buffer + n);
            n += dataBytes;
        } else {
            std::copy_n(hashes + 32 * (index - 1), 32, buffer + n);
            n += 32;
        }
        unsigned maxChildDepth = 0;
        for (unsigned i = 0; i < refCount_; ++i) {
            const std::uint16_t d = refs_[i]->depth(lvl + childShift);
            maxChildDepth = std::max<unsigned>(maxChildDepth, d);
            buffer[n++] = std::uint8_t(d >> 8);
            buffer[n++] = std::uint8_t(d);
        }
        for (unsigned i = 0; i < refCount_; ++i) {
            const CellHash &h = refs_[i]->hash(lvl + childShift);
            std::copy(h.begin(), h.end(), buffer + n);
            n += 32;
        }
        const unsigned depth = refCount_ ? maxChildDepth + 1 : 0;
        if (depth > kMaxDepth)
            fail("Cell tree is deeper than 1024");
        setDepth(index, depth);
        sha256Digest(buffer, n, hashes + 32 * index);
        ++index;
    }
}

} // namespace quelt::walletcore
