#include "Boc.h"

#include "Crc.h"
#include "WalletCoreError.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace quelt::walletcore {
namespace {

constexpr std::uint32_t kMagicGeneric = 0xb5ee9c72;
constexpr std::uint32_t kMagicIndexed = 0x68ff65f3;
constexpr std::uint32_t kMagicIndexedCrc = 0xacc3a728;

[[noreturn]] void fail(const std::string &message) { throw WalletCoreError("Invalid bag of cells: " + message); }

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint64_t readBe(unsigned width)
    {
        need(width);
        std::uint64_t value = 0;
        for (unsigned i = 0; i < width; ++i)
            value = (value << 8) | bytes_[pos_++];
        return value;
    }
    std::uint8_t byte()
    {
        need(1);
        return bytes_[pos_++];
    }
    void skip(std::size_t n)
    {
        need(n);
        pos_ += n;
    }
    void need(std::size_t n) const
    {
        if (n > bytes_.size() - pos_)
            fail("unexpected end of data");
    }
    std::size_t pos() const { return pos_; }
    std::size_t remaining() const { return bytes_.size() - pos_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// Where a cell lies in the input and how many cells hold it; its
// references are kept apart, in the order of the cells.
struct RawCell {
    std::uint32_t dataOffset;
    std::uint32_t holders;
    std::uint16_t bitLength;
    std::uint8_t refCount;
    std::uint8_t d1;
};

unsigned bytesFor(std::uint64_t value)
{
    unsigned n = 1;
    while (n < 8 && (value >> (8 * n)) != 0)
        ++n;
    return n;
}

void writeBe(std::vector<std::uint8_t> &out, std::uint64_t value, unsigned width)
{
    for (unsigned i = width; i-- > 0;)
        out.push_back(std::uint8_t(value >> (8 * i)));
}

// Open-addressing map from a 64-bit key to a node id. Serialising visits
// every reference of every cell, so these lookups are the writer's hot path.
class FlatIndex {
public:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;

    FlatIndex() : slots_(1024) {}

    // Finds the id stored under `key` for which `matches(id)` holds, or
    // stores `id` under it; returns the id and whether it was stored.
    template <typename Matches>
    std::pair<std::uint32_t, bool> findOrInsert(std::uint64_t key, std::uint32_t id, const Matches &matches)
    {
        if ((size_ + 1) * 2 > slots_.size())
            grow();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = spread(key) & mask;; i = (i + 1) & mask) {
            Slot &slot = slots_[i];
            if (slot.id == kEmpty) {
                slot = {key, id};
                ++size_;
                return {id, true};
            }
            if (slot.key == key && matches(slot.id))
                return {slot.id, false};
        }
    }

    std::uint32_t find(std::uint64_t key) const
    {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = spread(key) & mask;; i = (i + 1) & mask) {
            if (slots_[i].id == kEmpty || slots_[i].key == key)
                return slots_[i].id;
        }
    }

private:
    struct Slot {
        std::uint64_t key = 0;
        std::uint32_t id = kEmpty;
    };

    static std::size_t spread(std::uint64_t key) { return std::size_t((key * 0x9E3779B97F4A7C15ull) >> 16); }

    void grow()
    {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot &slot : old) {
            if (slot.id == kEmpty)
                continue;
            std::size_t i = spread(slot.key) & mask;
            while (slots_[i].id != kEmpty)
                i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

std::uint64_t hashPrefix(const CellHash &hash)
{
    std::uint64_t value;
    std::memcpy(&value, hash.data(), sizeof value);
    return value;
}

} // namespace

std::vector<CellRef> Boc::deserialize(std::span<const std::uint8_t> bytes, const BocLimits &limits)
{
    if (bytes.size() > limits.maxBytes)
        fail("larger than the allowed size");
    Reader in(bytes);
    const auto magic = std::uint32_t(in.readBe(4));
    bool hasIndex = false;
    bool hasCrc = false;
    bool hasCacheBits = false;
    unsigned sizeBytes = 0;
    if (magic == kMagicGeneric) {
        const std::uint8_t flags = in.byte();
        hasIndex = flags & 0x80;
        hasCrc = flags & 0x40;
        hasCacheBits = flags & 0x20;
        if (flags & 0x18)
            fail("unknown flags");
        sizeBytes = flags & 0x07;
        if (hasCacheBits && !hasIndex)
            fail("cache bits without an index");
    } else if (magic == kMagicIndexed || magic == kMagicIndexedCrc) {
        hasIndex = true;
        hasCrc = magic == kMagicIndexedCrc;
        sizeBytes = in.byte();
    } else {
        fail("unknown magic");
    }
    if (sizeBytes < 1 || sizeBytes > 4)
        fail("reference size must be 1 to 4 bytes");
    const unsigned offsetBytes = in.byte();
    if (offsetBytes < 1 || offsetBytes > 8)
        fail("offset size must be 1 to 8 bytes");

    if (hasCrc) {
        if (bytes.size() < 4 + 4)
            fail("unexpected end of data");
        const std::size_t body = bytes.size() - 4;
        const std::uint32_t expected = std::uint32_t(bytes[body]) | std::uint32_t(bytes[body + 1]) << 8
                                       | std::uint32_t(bytes[body + 2]) << 16 | std::uint32_t(bytes[body + 3]) << 24;
        if (crc32c(bytes.first(body)) != expected)
            fail("CRC32C mismatch");
        bytes = bytes.first(body);
        in = Reader(bytes);
        in.skip(6); // magic, flags or size, offset size
    }

    const std::uint64_t cellCount = in.readBe(sizeBytes);
    const std::uint64_t rootCount = in.readBe(sizeBytes);
    const std::uint64_t absentCount = in.readBe(sizeBytes);
    const std::uint64_t totalSize = in.readBe(offsetBytes);
    if (cellCount == 0 || cellCount > limits.maxCells)
        fail("cell count out of range");
    if (rootCount == 0 || rootCount > limits.maxRoots || rootCount > cellCount)
        fail("root count out of range");
    if (absentCount != 0)
        throw NotSupported("A bag of cells with absent cells");
    if (magic != kMagicGeneric && rootCount != 1)
        fail("indexed format carries exactly one root");
    // Every cell takes at least two bytes: reject impossible counts before allocating.
    if (cellCount * 2 > totalSize || totalSize > in.remaining())
        fail("cell data size out of range");

    std::vector<std::uint32_t> rootIndexes;
    rootIndexes.reserve(rootCount);
    if (magic == kMagicGeneric) {
        for (std::uint64_t i = 0; i < rootCount; ++i) {
            const std::uint64_t index = in.readBe(sizeBytes);
            if (index >= cellCount)
                fail("root index out of range");
            rootIndexes.push_back(std::uint32_t(index));
        }
    } else {
        rootIndexes.push_back(0);
    }
    if (hasIndex) {
        if (cellCount > (in.remaining() / offsetBytes))
            fail("unexpected end of data");
        in.skip(cellCount * offsetBytes);
    }
    const std::size_t dataStart = in.pos();
    if (in.remaining() != totalSize)
        fail("cell data size does not match");

    // One pass reads every cell and counts its holders (its parents, and
    // the list of roots), so that the last parent to be made takes the cell
    // over instead of sharing it: most cells of a tree have one parent, and
    // a cell taken over is not touched again.
    std::vector<RawCell> raw(cellCount);
    for (auto index : rootIndexes)
        ++raw[index].holders;
    // Every cell carries at most four references, each at least a byte.
    const std::size_t mostRefs = std::min<std::uint64_t>(cellCount * 4, (totalSize - cellCount * 2) / sizeBytes);
    const auto refIndexes = std::make_unique_for_overwrite<std::uint32_t[]>(mostRefs);
    std::size_t refTotal = 0;
    // The cells' bytes are read straight from the input, the width of a
    // reference fixed for the whole pass: the reader's checks, in its
    // order, without a call per byte.
    const std::uint8_t *const base = bytes.data();
    const std::size_t end = bytes.size();
    std::size_t pos = in.pos();
    auto readCells = [&]<unsigned Width>() {
        for (std::uint64_t i = 0; i < cellCount; ++i) {
            RawCell &cell = raw[i];
            if (end - pos < 2)
                fail("unexpected end of data");
            cell.d1 = base[pos];
            const std::uint8_t d2 = base[pos + 1];
            pos += 2;
            cell.refCount = cell.d1 & 7;
            if (cell.refCount > 4)
                fail("cell has more than 4 references");
            const bool withHashes = cell.d1 & 16;
            if (withHashes) {
                // Stored hashes and depths (one per significant level)
                // precede the data; they are recomputed below, so skip them.
                const unsigned count = unsigned(std::popcount(unsigned(cell.d1 >> 5))) + 1;
                if (end - pos < count * (32 + 2))
                    fail("unexpected end of data");
                pos += count * (32 + 2);
            }
            const unsigned dataBytes = d2 / 2 + d2 % 2;
            if (end - pos < dataBytes)
                fail("unexpected end of data");
            cell.dataOffset = std::uint32_t(pos);
            unsigned bits = dataBytes * 8;
            if (d2 % 2) {
                const std::uint8_t last = base[pos + dataBytes - 1];
                if (last == 0)
                    fail("cell data lacks its completion tag");
                bits = (dataBytes - 1) * 8 + (7 - unsigned(std::countr_zero(unsigned(last))));
            }
            cell.bitLength = std::uint16_t(bits);
            pos += dataBytes;
            for (unsigned r = 0; r < cell.refCount; ++r) {
                if (end - pos < Width)
                    fail("unexpected end of data");
                std::uint32_t ref = 0;
                for (unsigned k = 0; k < Width; ++k)
                    ref = ref << 8 | base[pos + k];
                pos += Width;
                // References only point forward: this rules out cycles.
                if (ref <= i || ref >= cellCount)
                    fail("cell reference out of order");
                if (refTotal == mostRefs)
                    fail("cell data size out of range");
                refIndexes[refTotal++] = ref;
                ++raw[ref].holders;
            }
        }
    };
    switch (sizeBytes) {
    case 1:
        readCells.operator()<1>();
        break;
    case 2:
        readCells.operator()<2>();
        break;
    case 3:
        readCells.operator()<3>();
        break;
    default:
        readCells.operator()<4>();
        break;
    }
    in.skip(pos - in.pos());
    if (in.pos() != dataStart + totalSize)
        fail("trailing bytes");

    // References point forward, so a cell without holders is the first of
    // those the roots do not reach (the cells before it all have holders
    // before them, down to a root).
    for (std::uint64_t i = 0; i < cellCount; ++i) {
        if (raw[i].holders == 0)
            fail("cell " + std::to_string(i) + " is not reachable from the roots");
    }

    std::vector<CellRef> cells(cellCount);
    CellArena arena;
    std::size_t nextRef = refTotal;
    // Making a cell reads its children's entries here and their counts,
    // level, depth and hash, mostly made long before and out of the cache:
    // they are asked for some cells ahead (the entries first, then, once
    // those have come, the children themselves), so that the waits overlap
    // instead of coming one after another.
    constexpr std::uint64_t kEntriesAhead = 16;
    constexpr std::uint64_t kChildrenAhead = 8;
    // Where the references of the cells so far ahead end.
    std::size_t entriesRef = refTotal;
    std::size_t childrenRef = refTotal;
    for (std::uint64_t i = cellCount; i-- > 0 && i + kEntriesAhead >= cellCount;) {
        entriesRef -= raw[i].refCount;
        if (i + kChildrenAhead >= cellCount)
            childrenRef -= raw[i].refCount;
    }
    for (std::uint64_t i = cellCount; i-- > 0;) {
        if (i >= kEntriesAhead) {
            const std::uint64_t ahead = i - kEntriesAhead;
            entriesRef -= raw[ahead].refCount;
            for (unsigned k = 0; k < raw[ahead].refCount; ++k) {
                const std::uint32_t child = refIndexes[entriesRef + k];
                __builtin_prefetch(&raw[child]);
                __builtin_prefetch(&cells[child]);
            }
        }
        if (i >= kChildrenAhead) {
            const std::uint64_t ahead = i - kChildrenAhead;
            childrenRef -= raw[ahead].refCount;
            for (unsigned k = 0; k < raw[ahead].refCount; ++k) {
                const std::uint32_t child = refIndexes[childrenRef + k];
                // A child not made yet is null; it is made within the next
                // few cells and still in the cache then.
                if (const Cell *cell = cells[child].get())
                    Cell::prefetchAsChild(cell, raw[child].refCount);
            }
        }
        const RawCell &r = raw[i];
        std::array<CellRef, 4> refs;
        nextRef -= r.refCount;
        for (unsigned k = 0; k < r.refCount; ++k) {
            const std::uint32_t child = refIndexes[nextRef + k];
            if (--raw[child].holders == 0)
                refs[k] = std::move(cells[child]);
            else
                refs[k] = cells[child];
        }
        const bool exotic = r.d1 & 8;
        cells[i] = Cell::createTaking(bytes.subspan(r.dataOffset, (r.bitLength + 7u) / 8u), r.bitLength,
                                      std::span(refs.data(), r.refCount), exotic, arena);
        if (cells[i]->levelMask() != (r.d1 >> 5))
            fail("cell level mask mismatch");
    }
    std::vector<CellRef> roots;
    roots.reserve(rootIndexes.size());
    for (auto index : rootIndexes)
        roots.push_back(cells[index]);
    return roots;
}

CellRef Boc::deserializeOne(std::span<const std::uint8_t> bytes, const BocLimits &limits)
{
    auto roots = deserialize(bytes, limits);
    if (roots.size() != 1)
        fail("expected exactly one root");
    return roots.front();
}

std::vector<std::uint8_t> Boc::serialize(const CellRef &root, const BocWriteOptions &options)
{
    return serialize(std::span(&root, 1), options);
}

std::vector<std::uint8_t> Boc::serialize(std::span<const CellRef> roots, const BocWriteOptions &options)
{
    if (roots.empty())
        throw WalletCoreError("No root cells to serialise");
    // Order the distinct cells so that every cell precedes the cells it
    // references: reverse post-order of a depth-first walk from the roots.
    // Cells are told apart by hash, not by object; the pointer index spares
    // reading a cell again when the same object is met twice.
    struct Node {
        const Cell *cell;
        std::array<std::uint32_t, 4> children;
        std::uint32_t postIndex;
    };
    std::vector<Node> nodes;
    FlatIndex byPointer;
    FlatIndex byHash;
    // Returns the node id and whether the cell is new.
    auto intern = [&](const Cell *cell) -> std::pair<std::uint32_t, bool> {
        const auto pointerKey = std::uint64_t(reinterpret_cast<std::uintptr_t>(cell));
        if (const std::uint32_t known = byPointer.find(pointerKey); known != FlatIndex::kEmpty)
            return {known, false};
        const auto id = std::uint32_t(nodes.size());
        const CellHash &hash = cell->hash();
        const auto result = byHash.findOrInsert(hashPrefix(hash), id,
                                                [&](std::uint32_t other) { return nodes[other].cell->hash() == hash; });
        byPointer.findOrInsert(pointerKey, result.first, [](std::uint32_t) { return true; });
        if (result.second)
            nodes.push_back({cell, {}, 0});
        return result;
    };
    std::vector<std::uint32_t> postOrder;
    struct Frame {
        std::uint32_t node;
        unsigned nextRef;
    };
    std::vector<Frame> stack;
    std::vector<std::uint32_t> rootIds(roots.size());
    for (std::size_t r = roots.size(); r-- > 0;) {
        if (!roots[r])
            throw WalletCoreError("Null root cell");
        const auto [id, isNew] = intern(roots[r].get());
        rootIds[r] = id;
        if (!isNew)
            continue;
        stack.push_back({id, roots[r]->refCount()});
        while (!stack.empty()) {
            Frame &top = stack.back();
            if (top.nextRef == 0) {
                nodes[top.node].postIndex = std::uint32_t(postOrder.size());
                postOrder.push_back(top.node);
                stack.pop_back();
                continue;
            }
            const unsigned slot = --top.nextRef;
            const Cell *child = nodes[top.node].cell->ref(slot).get();
            const auto [childId, childIsNew] = intern(child);
            nodes[top.node].children[slot] = childId;
            if (childIsNew)
                stack.push_back({childId, child->refCount()});
        }
    }
    const std::size_t count = postOrder.size();
    auto indexOf = [&](std::uint32_t node) { return std::uint64_t(count - 1 - nodes[node].postIndex); };

    const unsigned sizeBytes = bytesFor(count);
    std::uint64_t totalSize = 0;
    for (const Node &node : nodes)
        totalSize += 2 + node.cell->data().size() + std::uint64_t(node.cell->refCount()) * sizeBytes;
    const unsigned offsetBytes = bytesFor(totalSize);

    std::vector<std::uint8_t> out;
    out.reserve(6 + 3 * sizeBytes + offsetBytes + roots.size() * sizeBytes
                + (options.withIndex ? count * offsetBytes : 0) + totalSize + 4);
    writeBe(out, kMagicGeneric, 4);
    out.push_back(std::uint8_t((options.withIndex ? 0x80 : 0) | (options.withCrc32c ? 0x40 : 0) | sizeBytes));
    out.push_back(std::uint8_t(offsetBytes));
    writeBe(out, count, sizeBytes);
    writeBe(out, roots.size(), sizeBytes);
    writeBe(out, 0, sizeBytes);
    writeBe(out, totalSize, offsetBytes);
    for (const std::uint32_t id : rootIds)
        writeBe(out, indexOf(id), sizeBytes);
    if (options.withIndex) {
        std::uint64_t offset = 0;
        for (std::size_t i = count; i-- > 0;) {
            const Cell *cell = nodes[postOrder[i]].cell;
            offset += 2 + cell->data().size() + std::uint64_t(cell->refCount()) * sizeBytes;
            writeBe(out, offset, offsetBytes);
        }
    }
    for (std::size_t i = count; i-- > 0;) {
        const Node &node = nodes[postOrder[i]];
        out.push_back(node.cell->d1());
        out.push_back(node.cell->d2());
        const auto data = node.cell->data();
        out.insert(out.end(), data.begin(), data.end());
        for (unsigned r = 0; r < node.cell->refCount(); ++r)
            writeBe(out, indexOf(node.children[r]), sizeBytes);
    }
    if (options.withCrc32c) {
        const std::uint32_t crc = crc32c(out);
        for (int i = 0; i < 4; ++i)
            out.push_back(std::uint8_t(crc >> (8 * i)));
    }
    return out;
}

std::vector<std::uint8_t> base64Decode(std::string_view text, bool *ok)
{
    static constexpr auto kTable = [] {
        std::array<std::int8_t, 256> t{};
        t.fill(-1);
        for (int i = 0; i < 26; ++i) {
            t['A' + i] = std::int8_t(i);
            t['a' + i] = std::int8_t(26 + i);
        }
        for (int i = 0; i < 10; ++i)
            t['0' + i] = std::int8_t(52 + i);
        t['+'] = t['-'] = 62;
        t['/'] = t['_'] = 63;
        return t;
    }();
    *ok = false;
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    if (text.size() % 4 == 1)
        return {};
    std::vector<std::uint8_t> out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        const std::int8_t value = kTable[std::uint8_t(c)];
        if (value < 0)
            return {};
        buffer = (buffer << 6) | std::uint32_t(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(std::uint8_t(buffer >> bits));
        }
    }
    *ok = true;
    return out;
}

std::string base64Encode(std::span<const std::uint8_t> bytes, bool urlSafe)
{
    static constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    static constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    const char *alphabet = urlSafe ? kUrl : kStd;
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = std::uint32_t(bytes[i]) << 16 | std::uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    if (i < bytes.size()) {
        std::uint32_t v = std::uint32_t(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= std::uint32_t(bytes[i + 1]) << 8;
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

CellRef Boc::fromBase64(std::string_view base64, const BocLimits &limits)
{
    if (base64.size() / 4 * 3 > limits.maxBytes + 3)
        fail("larger than the allowed size");
    bool ok = false;
    const auto bytes = base64Decode(base64, &ok);
    if (!ok)
        fail("not base64");
    return deserializeOne(bytes, limits);
}

std::string Boc::toBase64(const CellRef &root, const BocWriteOptions &options)
{
    return base64Encode(serialize(root, options));
}

} // namespace quelt::walletcore
