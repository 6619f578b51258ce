/*
 * Keeps fixed-width bit keys in a binary trie of cells: a node is a compressed label followed by
 * the value, or by two references, left for bit 0 and right for bit 1. Walks start at root_, and m
 * is the number of key bits still undecided at a node; it also sets the width of a label's length
 * field. Cells are not edited in place: insert and erase rebuild the path from the bottom up,
 * sharing untouched siblings, and set and remove then replace root_. A null root_ is the empty
 * dictionary.
 */
#include "Dictionary.h"

#include "Vm.h"

#include <algorithm>
#include <bit>

namespace quelt::tvm {

namespace {

// Bits needed for a number 0..m.
unsigned lengthBits(unsigned m)
{
    // For example m = 7 needs 3 bits and m = 8 needs 4. With m = 0 the length field has no bits at
    // all, since only an empty label can follow.
    return m == 0 ? 0 : unsigned(std::bit_width(m));
}

} // namespace

// Writes the label in the shortest of three forms: unary length (prefix 0), binary length (prefix
// 10) or one repeated bit (prefix 11). The choice depends on nothing but the label and m, so equal
// edges give equal bits. With m = 8 and eight zeros the costs are 18, 14 and 7 bits, so the
// repeated form wins; with two zeros they are 6, 8 and 7, so the unary form does.
void storeLabel(Builder &b, const KeyBits &label, unsigned m)
{
    const unsigned n = unsigned(label.size());
    const unsigned k = lengthBits(m);
    bool same = n > 0;
    for (unsigned i = 1; i < n && same; ++i) {
        same = label[i] == label[0];
    }
    const unsigned shortLen = 2 * n + 2;
    const unsigned longLen = 2 + k + n;
    const unsigned sameLen = 3 + k;
    if (same && n > 1 && sameLen < shortLen && sameLen < longLen) {
        b.storeUint(3, 2);
        b.storeBit(label[0]);
        b.storeUint(n, k);
        return;
    }
    // A tie goes to the unary form, and the repeated form above must be strictly shorter than
    // both. Changing either comparison would change the stored bits, and so the cells built from
    // them.
    if (shortLen <= longLen) {
        b.storeBit(false);
        for (unsigned i = 0; i < n; ++i) b.storeBit(true);
        b.storeBit(false);
    } else {
        b.storeUint(2, 2);
        b.storeUint(n, k);
    }
    for (unsigned i = 0; i < n; ++i) b.storeBit(label[i]);
}

// Reverses storeLabel and leaves the slice just after the label. The caller must pass the same m
// as the writer, because the width of the length field is not stored. A length above m is rejected
// before the label's own bits are read.
KeyBits readLabel(Slice &s, unsigned m)
{
    KeyBits label;
    if (s.fetchUint(1) == 0) {
        unsigned n = 0;
        while (s.fetchUint(1) == 1) {
            ++n;
        }
        if (n > m) vmThrow(ExitCode::DictionaryError);
        for (unsigned i = 0; i < n; ++i) label.push_back(s.fetchUint(1) != 0);
    } else if (s.fetchUint(1) == 0) {
        const auto n = unsigned(s.fetchUint(lengthBits(m)));
        if (n > m) vmThrow(ExitCode::DictionaryError);
        for (unsigned i = 0; i < n; ++i) label.push_back(s.fetchUint(1) != 0);
    } else {
        const bool bit = s.fetchUint(1) != 0;
        const auto n = unsigned(s.fetchUint(lengthBits(m)));
        if (n > m) vmThrow(ExitCode::DictionaryError);
        label.assign(n, bit);
    }
    return label;
}

namespace {

// Orders a key bit: at the first position of a signed key, 1 comes first.
bool rank(bool bit, std::size_t pos, bool invertFirst)
{
    // In two's complement a leading 1 means negative, so 1000 (-8) must sort before 0111 (7).
    // After the first bit, plain bit order is already right for both signs.
    return (invertFirst && pos == 0) ? !bit : bit;
}

} // namespace

// Splits a node into its label and the rest: the value when the label uses up all m bits,
// otherwise the two child references.
Dictionary::Node Dictionary::open(const CellRef &cell, unsigned m)
{
    Slice s = vm_.loadCell(cell);
    Node node;
    if (s.fetchUint(1) == 0) {
        unsigned n = 0;
        while (s.fetchUint(1) == 1) {
            ++n;
        }
        if (n > m) vmThrow(ExitCode::DictionaryError);
        for (unsigned i = 0; i < n; ++i) node.label.push_back(s.fetchUint(1) != 0);
    } else if (s.fetchUint(1) == 0) {
        const auto n = unsigned(s.fetchUint(lengthBits(m)));
        if (n > m) vmThrow(ExitCode::DictionaryError);
        for (unsigned i = 0; i < n; ++i) node.label.push_back(s.fetchUint(1) != 0);
    } else {
        const bool bit = s.fetchUint(1) != 0;
        const auto n = unsigned(s.fetchUint(lengthBits(m)));
        if (n > m) vmThrow(ExitCode::DictionaryError);
        node.label.assign(n, bit);
    }
    // A label shorter than m means a fork, so both children must exist. The callers rely on this
    // when they take ref(0) and ref(1) without checking.
    if (node.label.size() < m && s.refs() < 2) {
        vmThrow(ExitCode::DictionaryError);
    }
    node.rest = s;
    return node;
}

// m counts the key bits from this edge down, label included. The content is copied after the label
// as it is, so it can be a value or the two references of an existing fork.
CellRef Dictionary::makeEdge(const KeyBits &label, unsigned m, const Builder &content)
{
    Builder b;
    storeLabel(b, label, m);
    b.storeBuilder(content);
    return vm_.finalize(b);
}

// The label must be shorter than m: one bit is spent on the choice of side, and each child is
// built for m - label.size() - 1 bits.
CellRef Dictionary::makeFork(const KeyBits &label, unsigned m, const CellRef &left, const CellRef &right)
{
    Builder b;
    storeLabel(b, label, m);
    b.storeRef(left);
    b.storeRef(right);
    return vm_.finalize(b);
}

namespace {

// A key as a look-up reads it: up to 56 bits at a time from a position.
class BitsKey {
public:
    explicit BitsKey(const KeyBits &bits) : bits_(bits) {}
    bool bit(std::size_t pos) const { return bits_[pos]; }
    std::uint64_t take(std::size_t pos, unsigned count) const
    {
        std::uint64_t v = 0;
        for (unsigned i = 0; i < count; ++i)
            v = v << 1 | std::uint64_t(bits_[pos + i]);
        return v;
    }

private:
    // Held by reference, so the key must outlive this object.
    const KeyBits &bits_;
};

// A key of at most 64 bits held in a word, its first bit the highest.
class WordKey {
public:
    WordKey(std::uint64_t word, unsigned n) : word_(word), n_(n) {}
    bool bit(std::size_t pos) const { return (word_ >> (n_ - 1 - pos)) & 1u; }
    std::uint64_t take(std::size_t pos, unsigned count) const
    {
        // With n = 8 and the word 10110100, take(2, 3) shifts right by 3 and masks three bits,
        // giving 110. The range must lie inside the key, and count must stay below 64 for the
        // mask's shift to be defined.
        return (word_ >> (n_ - pos - count)) & ((std::uint64_t(1) << count) - 1);
    }

private:
    std::uint64_t word_;
    unsigned n_;
};

} // namespace

std::optional<Slice> Dictionary::get(const KeyBits &key) { return find(BitsKey(key)); }

std::optional<Slice> Dictionary::get(std::uint64_t key)
{
    // A word cannot hold a wider key for WordKey, so it is expanded to bits, with zeros in the
    // places above the low 64.
    if (n_ > 64)
        return get(KeyBits(wordKeyBits(key, n_)));
    return find(WordKey(key, n_));
}

KeyBits Dictionary::wordKeyBits(std::uint64_t key, unsigned n)
{
    KeyBits bits(n);
    for (unsigned i = 0; i < n; ++i) {
        const unsigned bit = n - 1 - i;
        bits[i] = bit < 64 ? (key >> bit) & 1u : false;
    }
    return bits;
}

template <typename Key>
std::optional<Slice> Dictionary::find(const Key &key)
{
    // The nodes' labels are compared in place rather than copied out, up
    // to 56 bits at a time: a look-up reads each label once and keeps none.
    // The checks and their order are those of open().
    constexpr unsigned kChunk = 56;
    // At the top of each round pos + m equals n_. As a label is at most m bits long, the key reads
    // below stay inside the key.
    CellRef cell = root_;
    unsigned m = n_;
    std::size_t pos = 0;
    while (cell) {
        Slice s = vm_.loadCell(cell);
        unsigned length = 0;
        bool uniform = false;
        bool uniformBit = false;
        if (s.fetchUint(1) == 0) {
            // Ones ended by a zero; a label running to the end of the data
            // fails as reading its missing zero would.
            length = s.leadingBits(true);
            // The extra bit is the zero that ends the unary length.
            s.skip(length + 1);
            if (length > m) vmThrow(ExitCode::DictionaryError);
        } else if (s.fetchUint(1) == 0) {
            length = unsigned(s.fetchUint(lengthBits(m)));
            if (length > m) vmThrow(ExitCode::DictionaryError);
        } else {
            uniformBit = s.fetchUint(1) != 0;
            length = unsigned(s.fetchUint(lengthBits(m)));
            if (length > m) vmThrow(ExitCode::DictionaryError);
            uniform = true;
        }
        bool matches = true;
        if (uniform) {
            for (unsigned i = 0; i < length && matches; i += kChunk) {
                const unsigned count = std::min(kChunk, length - i);
                const std::uint64_t expected = uniformBit ? (std::uint64_t(1) << count) - 1 : 0;
                matches = key.take(pos + i, count) == expected;
            }
        } else {
            if (s.bits() < length) vmThrow(ExitCode::CellUnderflow);
            for (unsigned i = 0; i < length && matches; i += kChunk) {
                const unsigned count = std::min(kChunk, length - i);
                matches = key.take(pos + i, count) == s.peekUint(i, count);
            }
            // peekUint leaves the slice where it was, so the label is stepped over here in one go;
            // what remains is the value or the child references.
            s.skip(length);
        }
        // Checked before a mismatch is reported, so a malformed fork throws even when the key has
        // already left the label.
        if (length < m && s.refs() < 2) {
            vmThrow(ExitCode::DictionaryError);
        }
        if (!matches) return std::nullopt;
        pos += length;
        m -= length;
        if (m == 0) return s;
        // The bit that picks the side is not in any label; the reference's position stands for it.
        // It still uses up one key bit, hence the step in both pos and m.
        const bool branch = key.bit(pos++);
        cell = s.ref(branch ? 1 : 0);
        --m;
    }
    return std::nullopt;
}

// Returns the rebuilt subtree, or nullopt when the mode forbids the change: Replace without the
// key, or Add with it. old is filled whenever the key exists, even if Add then refuses, which is
// how dictStore tells success from failure.
std::optional<CellRef> Dictionary::insert(const CellRef &cell, const KeyBits &key, std::size_t pos, unsigned m,
                                          const Builder &value, SetMode mode, std::optional<Slice> &old)
{
    const KeyBits suffix(key.begin() + std::ptrdiff_t(pos), key.end());
    if (!cell) {
        if (mode == SetMode::Replace) return std::nullopt;
        return makeEdge(suffix, m, value);
    }
    Node node = open(cell, m);
    std::size_t common = 0;
    while (common < node.label.size() && node.label[common] == suffix[common]) ++common;
    if (common == node.label.size()) {
        if (node.label.size() == m) {
            old = node.rest;
            if (mode == SetMode::Add) return std::nullopt;
            return makeEdge(node.label, m, value);
        }
        const bool branch = suffix[common];
        const unsigned childM = m - unsigned(node.label.size()) - 1;
        auto child = insert(node.rest.ref(branch ? 1 : 0), key, pos + common + 1, childM, value, mode, old);
        if (!child) return std::nullopt;
        return branch ? makeFork(node.label, m, node.rest.ref(0), *child)
                      : makeFork(node.label, m, *child, node.rest.ref(1));
    }
    if (mode == SetMode::Replace) return std::nullopt;
    // Split the edge where the new key leaves it.
    const unsigned childM = m - unsigned(common) - 1;
    const KeyBits oldTail(node.label.begin() + std::ptrdiff_t(common) + 1, node.label.end());
    // The old node's rest moves down unchanged, be it a value or two children. Say m = 4, the leaf
    // is 0110 and the new key 0011: they share 0, so the fork gets label 0, the old child keeps
    // 10, the new one gets 11, and the new one goes left because its bit at the split is 0.
    Builder oldContent;
    oldContent.storeSlice(node.rest);
    const CellRef oldChild = makeEdge(oldTail, childM, oldContent);
    const KeyBits newTail(suffix.begin() + std::ptrdiff_t(common) + 1, suffix.end());
    const CellRef newChild = makeEdge(newTail, childM, value);
    const KeyBits prefix(node.label.begin(), node.label.begin() + std::ptrdiff_t(common));
    return suffix[common] ? makeFork(prefix, m, oldChild, newChild) : makeFork(prefix, m, newChild, oldChild);
}

std::optional<Slice> Dictionary::set(const KeyBits &key, const Builder &value, SetMode mode, bool &changed)
{
    std::optional<Slice> old;
    auto root = insert(root_, key, 0, n_, value, mode, old);
    // This says that a new root was built, not that the value differs: storing an equal value over
    // an old one also sets it.
    changed = root.has_value();
    if (root) root_ = *root;
    return old;
}

// Has three outcomes: nullopt when the key is absent, a null cell when the subtree is now empty,
// and otherwise the rebuilt subtree. The caller must therefore test the optional before the cell
// inside it.
std::optional<CellRef> Dictionary::erase(const CellRef &cell, const KeyBits &key, std::size_t pos, unsigned m,
                                         std::optional<Slice> &old)
{
    if (!cell) return std::nullopt;
    Node node = open(cell, m);
    for (std::size_t i = 0; i < node.label.size(); ++i) {
        if (key[pos + i] != node.label[i]) return std::nullopt;
    }
    if (node.label.size() == m) {
        old = node.rest;
        return CellRef();
    }
    const std::size_t at = pos + node.label.size();
    const bool branch = key[at];
    const unsigned childM = m - unsigned(node.label.size()) - 1;
    auto child = erase(node.rest.ref(branch ? 1 : 0), key, at + 1, childM, old);
    if (!child) return std::nullopt;
    if (*child) {
        return branch ? makeFork(node.label, m, node.rest.ref(0), *child)
                      : makeFork(node.label, m, *child, node.rest.ref(1));
    }
    // The other branch absorbs this edge.
    const CellRef sibling = node.rest.ref(branch ? 0 : 1);
    // A fork may not keep a single child, so it is merged with the survivor: its label, the
    // survivor's side bit, then the survivor's label. Removing 0011 from a fork with label 0 whose
    // right child is 10 gives 0 + 1 + 10 = 0110, undoing the split made by insert.
    Node other = open(sibling, childM);
    KeyBits label = node.label;
    label.push_back(!branch);
    label.insert(label.end(), other.label.begin(), other.label.end());
    Builder content;
    content.storeSlice(other.rest);
    return makeEdge(label, m, content);
}

std::optional<Slice> Dictionary::remove(const KeyBits &key)
{
    std::optional<Slice> old;
    auto root = erase(root_, key, 0, n_, old);
    // The test is on the optional: a null cell inside it means the last key went, and root_ must
    // then become null.
    if (root) root_ = *root;
    return old;
}

// Appends to key the bits of the smallest or largest key below cell. On entry key must already
// hold the path down to it, because its size serves as the absolute bit position that rank needs.
void Dictionary::descendExtreme(CellRef cell, unsigned m, bool max, bool invertFirst, KeyBits &key, Slice &value)
{
    while (true) {
        Node node = open(cell, m);
        key.insert(key.end(), node.label.begin(), node.label.end());
        m -= unsigned(node.label.size());
        if (m == 0) {
            value = node.rest;
            return;
        }
        // The branch whose bit ranks lower (or higher for max).
        const std::size_t pos = key.size();
        const bool zeroRank = rank(false, pos, invertFirst);
        // At the first bit of a signed key zeroRank is true, so the minimum goes to side 1, the
        // negatives, and the maximum to side 0. Elsewhere the minimum takes 0 and the maximum 1.
        const bool takeOne = max ? !zeroRank : zeroRank;
        key.push_back(takeOne);
        cell = node.rest.ref(takeOne ? 1 : 0);
        --m;
    }
}

std::optional<std::pair<KeyBits, Slice>> Dictionary::extreme(bool max, bool invertFirst)
{
    if (!root_) return std::nullopt;
    KeyBits key;
    Slice value;
    descendExtreme(root_, n_, max, invertFirst, key, value);
    return std::make_pair(key, value);
}

// Follows the key down as far as it matches, then looks for the closest key on the wanted side
// while backing out. found holds the path so far and has size pos on entry; on failure it is back
// to that size, so the caller can try the sibling.
bool Dictionary::findNearest(const CellRef &cell, unsigned m, const KeyBits &key, std::size_t pos, bool prev,
                             bool allowEq, bool invertFirst, KeyBits &found, Slice &value)
{
    Node node = open(cell, m);
    const std::size_t base = found.size();
    for (std::size_t i = 0; i < node.label.size(); ++i) {
        const bool have = node.label[i], want = key[pos + i];
        if (have != want) {
            const bool above = rank(have, pos + i, invertFirst) > rank(want, pos + i, invertFirst);
            if (above != prev) {
                // The whole subtree lies on the wanted side: its nearest end is
                // found by walking it again from this node.
                vm_.chargeCellLoad(cell);
                found.insert(found.end(), node.label.begin(), node.label.end());
                const unsigned rest = m - unsigned(node.label.size());
                if (rest == 0) {
                    value = node.rest;
                    return true;
                }
                const std::size_t at = pos + node.label.size();
                const bool zeroRank = rank(false, at, invertFirst);
                const bool takeOne = prev ? !zeroRank : zeroRank;
                found.push_back(takeOne);
                descendExtreme(node.rest.ref(takeOne ? 1 : 0), rest - 1, prev, invertFirst, found, value);
                return true;
            }
            return false;
        }
    }
    found.insert(found.end(), node.label.begin(), node.label.end());
    const unsigned rest = m - unsigned(node.label.size());
    if (rest == 0) {
        if (allowEq) {
            value = node.rest;
            return true;
        }
        found.resize(base);
        return false;
    }
    const std::size_t at = pos + node.label.size();
    const bool branch = key[at];
    found.push_back(branch);
    // Deeper matches share more leading bits with the key and so are nearer; the sibling is tried
    // only after this fails. With keys 0010 and 0111, the next after 0011 fails under 00, then
    // takes the sibling's minimum, 0111.
    if (findNearest(node.rest.ref(branch ? 1 : 0), rest - 1, key, at + 1, prev, allowEq, invertFirst, found, value)) {
        return true;
    }
    found.pop_back();
    // Otherwise the nearest end of the sibling, when it lies on the wanted side.
    const bool other = !branch;
    const bool otherAbove = rank(other, at, invertFirst) > rank(branch, at, invertFirst);
    if (otherAbove == prev) {
        found.resize(base);
        return false;
    }
    found.push_back(other);
    descendExtreme(node.rest.ref(other ? 1 : 0), rest - 1, prev, invertFirst, found, value);
    return true;
}

std::optional<std::pair<KeyBits, Slice>> Dictionary::nearest(const KeyBits &key, bool prev, bool allowEq,
                                                             bool invertFirst)
{
    if (!root_) return std::nullopt;
    KeyBits found;
    Slice value;
    if (!findNearest(root_, n_, key, 0, prev, allowEq, invertFirst, found, value)) return std::nullopt;
    return std::make_pair(found, value);
}

// Finds the node where the prefix ends, perhaps inside its label, and builds a new root edge for
// it. The values and forks below are shared. A prefix that no key has gives null, the empty
// dictionary.
CellRef Dictionary::subdictionary(const KeyBits &prefix, bool removePrefix)
{
    const std::size_t l = prefix.size();
    if (l == 0) {
        return root_;
    }
    CellRef cell = root_;
    unsigned m = n_;
    std::size_t pos = 0;
    while (cell) {
        Node node = open(cell, m);
        const std::size_t common = std::min(node.label.size(), l - pos);
        for (std::size_t i = 0; i < common; ++i) {
            if (node.label[i] != prefix[pos + i]) {
                return nullptr;
            }
        }
        if (pos + node.label.size() >= l) {
            // When the answer is the root edge itself, it is returned as it is.
            if (!removePrefix && pos == 0) {
                return cell;
            }
            // The label bits beyond the prefix; they are empty when the prefix ends exactly with
            // this label.
            const KeyBits tail(node.label.begin() + std::ptrdiff_t(l - pos), node.label.end());
            Builder content;
            content.storeSlice(node.rest);
            if (removePrefix) {
                // Without the prefix the keys are n_ - l bits wide, so the label must be coded for
                // that width. The caller has to use the result with the shorter key width.
                return makeEdge(tail, unsigned(n_ - l), content);
            }
            KeyBits label = prefix;
            label.insert(label.end(), tail.begin(), tail.end());
            return makeEdge(label, n_, content);
        }
        pos += node.label.size();
        m -= unsigned(node.label.size());
        // The label ended before the prefix did, so at least one prefix bit is left to choose the
        // side, and pos cannot pass l.
        const bool branch = prefix[pos++];
        --m;
        cell = node.rest.ref(branch ? 1 : 0);
    }
    return nullptr;
}

} // namespace quelt::tvm
