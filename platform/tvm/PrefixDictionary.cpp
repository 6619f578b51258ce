/*
 * Looks up, adds and removes keys in a binary tree of cells whose edges carry labels. Each step
 * reads a label, then the tag bit, and at a fork spends one more key bit on choosing the child.
 * Throughout, m is the number of key bits still allowed below the current point, and labels are
 * read and written against it. Changes rebuild the cells from the affected edge up to the root and
 * reuse the untouched siblings, and root_ is replaced only when the whole change succeeds.
 */
#include "PrefixDictionary.h"

#include "Vm.h"

namespace quelt::tvm {

CellRef PrefixDictionary::leaf(const KeyBits &label, unsigned m, const Slice &value)
{
    Builder b;
    storeLabel(b, label, m);
    b.storeBit(false);
    b.storeSlice(value);
    return vm_.finalize(b);
}

CellRef PrefixDictionary::fork(const KeyBits &label, unsigned m, const CellRef &left, const CellRef &right)
{
    Builder b;
    storeLabel(b, label, m);
    b.storeBit(true);
    b.storeRef(left);
    b.storeRef(right);
    return vm_.finalize(b);
}

// Gives an existing edge a new label. afterLabel must still start at the tag bit, so that a leaf
// or a fork is carried over as it was.
CellRef PrefixDictionary::relabel(const KeyBits &label, unsigned m, const Slice &afterLabel)
{
    Builder b;
    storeLabel(b, label, m);
    b.storeSlice(afterLabel);
    return vm_.finalize(b);
}

std::optional<PrefixDictionary::Match> PrefixDictionary::lookup(const Slice &bits)
{
    CellRef cell = root_;
    unsigned m = n_;
    unsigned pos = 0;
    while (cell) {
        Slice s = vm_.loadCell(cell);
        const KeyBits label = readLabel(s, m);
        for (bool bit : label) {
            if (pos >= bits.bits() || bits.bit(pos) != bit) return std::nullopt;
            ++pos;
        }
        m -= unsigned(label.size());
        if (s.fetchUint(1) == 0) {
            // The slice now stands past the label and tag, so what remains is the value; bits
            // beyond pos are left to the caller.
            return Match{pos, s};
        }
        // The check on m also keeps the decrement below from wrapping around.
        if (m == 0 || pos >= bits.bits() || s.refs() < 2) return std::nullopt;
        const bool branch = bits.bit(pos++);
        --m;
        cell = s.ref(branch ? 1 : 0);
    }
    return std::nullopt;
}

std::optional<CellRef> PrefixDictionary::insert(const CellRef &cell, const KeyBits &key, std::size_t pos, unsigned m,
                                                const Slice &value, SetMode mode)
{
    const KeyBits suffix(key.begin() + std::ptrdiff_t(pos), key.end());
    if (!cell) {
        // An empty tree takes the key as one leaf labelled with all its bits, but offers Replace
        // nothing to replace.
        if (mode == SetMode::Replace) return std::nullopt;
        return leaf(suffix, m, value);
    }
    Slice s = vm_.loadCell(cell);
    const KeyBits label = readLabel(s, m);
    std::size_t common = 0;
    while (common < label.size() && common < suffix.size() && label[common] == suffix[common]) ++common;
    if (common < label.size()) {
        // A key that ends inside the label would be a prefix of the keys below it.
        if (common == suffix.size() || mode == SetMode::Replace) return std::nullopt;
        // The edge splits at the first differing bit, which the fork's choice of child now
        // encodes, so neither child label keeps it. With m = 4, label 1011 and suffix 1000, the
        // head is 10, childM is 1, the old child keeps label 1 on the right and the new one gets 0
        // on the left.
        const unsigned childM = m - unsigned(common) - 1;
        const CellRef oldChild = relabel(KeyBits(label.begin() + std::ptrdiff_t(common) + 1, label.end()), childM, s);
        const CellRef newChild = leaf(KeyBits(suffix.begin() + std::ptrdiff_t(common) + 1, suffix.end()), childM, value);
        const KeyBits head(label.begin(), label.begin() + std::ptrdiff_t(common));
        return suffix[common] ? fork(head, m, oldChild, newChild) : fork(head, m, newChild, oldChild);
    }
    const bool isLeaf = s.fetchUint(1) == 0;
    if (isLeaf) {
        // The label matched in full, so a longer suffix would make the stored key a prefix of the
        // new one. Equal lengths mean the same key, which Add refuses to overwrite.
        if (suffix.size() != label.size() || mode == SetMode::Add) return std::nullopt;
        return leaf(label, m, value);
    }
    if (suffix.size() == label.size() || s.refs() < 2) return std::nullopt;
    const bool branch = suffix[label.size()];
    const unsigned childM = m - unsigned(label.size()) - 1;
    auto child = insert(s.ref(branch ? 1 : 0), key, pos + label.size() + 1, childM, value, mode);
    if (!child) return std::nullopt;
    return branch ? fork(label, m, s.ref(0), *child) : fork(label, m, *child, s.ref(1));
}

bool PrefixDictionary::set(const KeyBits &key, const Slice &value, SetMode mode)
{
    // This bound keeps each suffix within m during the descent.
    if (key.size() > n_) vmThrow(ExitCode::CellUnderflow);
    auto root = insert(root_, key, 0, n_, value, mode);
    if (!root) return false;
    root_ = *root;
    return true;
}

// Returns nullopt when the key is absent, a null cell when the subtree became empty, and otherwise
// the rebuilt edge. The caller needs the middle case to collapse its fork; at the root it leaves
// an empty dictionary.
std::optional<CellRef> PrefixDictionary::erase(const CellRef &cell, const KeyBits &key, std::size_t pos, unsigned m)
{
    if (!cell) return std::nullopt;
    Slice s = vm_.loadCell(cell);
    const KeyBits label = readLabel(s, m);
    if (key.size() - pos < label.size()) return std::nullopt;
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (key[pos + i] != label[i]) return std::nullopt;
    }
    const bool isLeaf = s.fetchUint(1) == 0;
    const std::size_t at = pos + label.size();
    if (isLeaf) {
        if (at != key.size()) return std::nullopt;
        return CellRef();
    }
    if (at == key.size() || s.refs() < 2) return std::nullopt;
    const bool branch = key[at];
    const unsigned childM = m - unsigned(label.size()) - 1;
    auto child = erase(s.ref(branch ? 1 : 0), key, at + 1, childM);
    if (!child) return std::nullopt;
    if (*child) return branch ? fork(label, m, s.ref(0), *child) : fork(label, m, *child, s.ref(1));
    // The sibling takes this edge's place, its label lengthened.
    Slice other = vm_.loadCell(s.ref(branch ? 0 : 1));
    // The bit that selected the sibling must return to the label once the fork is gone. With label
    // 10, the left child removed and a sibling labelled 1, the merged label is 1011.
    KeyBits merged = label;
    merged.push_back(!branch);
    const KeyBits otherLabel = readLabel(other, childM);
    merged.insert(merged.end(), otherLabel.begin(), otherLabel.end());
    return relabel(merged, m, other);
}

bool PrefixDictionary::remove(const KeyBits &key)
{
    if (key.size() > n_) vmThrow(ExitCode::CellUnderflow);
    auto root = erase(root_, key, 0, n_);
    if (!root) return false;
    root_ = *root;
    return true;
}

} // namespace quelt::tvm
