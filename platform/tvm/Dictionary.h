#pragma once

#include "Builder.h"
#include "Slice.h"

#include <optional>
#include <vector>

namespace quelt::tvm {

class Vm;

using KeyBits = std::vector<bool>;

// A dictionary value to store: the bits and references of a slice or a
// builder, or a single reference.
struct DictValue {
    Builder content;
};

enum class SetMode { Set, Replace, Add };

// The label of a dictionary edge (HmLabel ~l m), in its shortest form.
void storeLabel(Builder &b, const KeyBits &label, unsigned m);
KeyBits readLabel(Slice &s, unsigned m);

// Operations on a dictionary (Hashmap n X) held as its root cell (null for
// an empty dictionary). Every cell visited is charged as a load and every
// cell built as a creation on the machine that runs them.
class Dictionary {
public:
    Dictionary(Vm &vm, CellRef root, unsigned keyBits) : vm_(vm), root_(std::move(root)), n_(keyBits) {}

    const CellRef &root() const { return root_; }

    std::optional<Slice> get(const KeyBits &key);
    // The same for a key held in a word: its low keyBits bits, the first
    // the highest (wider keys read as zero-extended).
    std::optional<Slice> get(std::uint64_t key);
    // Stores `value` under `key` as the mode allows; returns the old value
    // when there was one. The root changes only when the store happens.
    std::optional<Slice> set(const KeyBits &key, const Builder &value, SetMode mode, bool &changed);
    std::optional<Slice> remove(const KeyBits &key);
    // The smallest or largest key; `invertFirst` orders keys as signed numbers.
    std::optional<std::pair<KeyBits, Slice>> extreme(bool max, bool invertFirst);
    // The next key above (or below, with `prev`) `key`, or equal with `allowEq`.
    std::optional<std::pair<KeyBits, Slice>> nearest(const KeyBits &key, bool prev, bool allowEq, bool invertFirst);
    // The part of the dictionary whose keys begin with `prefix` (null when
    // none), keeping the keys whole or, with `removePrefix`, without it.
    CellRef subdictionary(const KeyBits &prefix, bool removePrefix);

private:
    template <typename Key>
    std::optional<Slice> find(const Key &key);
    static KeyBits wordKeyBits(std::uint64_t key, unsigned n);
    struct Node {
        KeyBits label;
        Slice rest; // after the label: the value of a leaf, or the two references of a fork
    };
    Node open(const CellRef &cell, unsigned m);
    CellRef makeEdge(const KeyBits &label, unsigned m, const Builder &content);
    CellRef makeFork(const KeyBits &label, unsigned m, const CellRef &left, const CellRef &right);
    std::optional<CellRef> insert(const CellRef &cell, const KeyBits &key, std::size_t pos, unsigned m,
                                  const Builder &value, SetMode mode, std::optional<Slice> &old);
    // nullopt: unchanged; a null CellRef: the subtree became empty.
    std::optional<CellRef> erase(const CellRef &cell, const KeyBits &key, std::size_t pos, unsigned m,
                                 std::optional<Slice> &old);
    void descendExtreme(CellRef cell, unsigned m, bool max, bool invertFirst, KeyBits &key, Slice &value);
    bool findNearest(const CellRef &cell, unsigned m, const KeyBits &key, std::size_t pos, bool prev, bool allowEq,
                     bool invertFirst, KeyBits &found, Slice &value);

    Vm &vm_;
    CellRef root_;
    unsigned n_;
};

} // namespace quelt::tvm
