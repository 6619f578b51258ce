#pragma once

#include "Dictionary.h"

namespace quelt::tvm {

// A prefix-code dictionary (PfxHashmap n X): keys of up to n bits, none a
// prefix of another; each edge ends in a leaf (tag 0, the value) or a fork
// (tag 1, two references). Loads and creations are charged like Dictionary's.
class PrefixDictionary {
public:
    PrefixDictionary(Vm &vm, CellRef root, unsigned keyBits) : vm_(vm), root_(std::move(root)), n_(keyBits) {}

    const CellRef &root() const { return root_; }

    struct Match {
        unsigned keyLength;
        Slice value;
    };
    // The key that is a prefix of `bits` (a slice's data), if any.
    std::optional<Match> lookup(const Slice &bits);
    // False when the mode refuses, or the key is a prefix of another key or has one.
    bool set(const KeyBits &key, const Slice &value, SetMode mode);
    bool remove(const KeyBits &key);

private:
    std::optional<CellRef> insert(const CellRef &cell, const KeyBits &key, std::size_t pos, unsigned m,
                                  const Slice &value, SetMode mode);
    std::optional<CellRef> erase(const CellRef &cell, const KeyBits &key, std::size_t pos, unsigned m);
    CellRef leaf(const KeyBits &label, unsigned m, const Slice &value);
    CellRef fork(const KeyBits &label, unsigned m, const CellRef &left, const CellRef &right);
    CellRef relabel(const KeyBits &label, unsigned m, const Slice &afterLabel);

    Vm &vm_;
    CellRef root_;
    unsigned n_;
};

} // namespace quelt::tvm
