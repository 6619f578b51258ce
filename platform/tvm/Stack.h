#pragma once

#include "Value.h"
#include "VmError.h"

#include <utility>
#include <vector>

namespace quelt::tvm {

// The operand stack; index 0 is the top (s0). Access below the bottom
// raises a stack underflow, wrong types a type check.
class Stack {
public:
    std::size_t depth() const { return items_.size(); }
    void reserve(std::size_t n) { items_.reserve(n); }
    void clear() { items_.clear(); }

    void push(Value v) { items_.push_back(std::move(v)); }
    void pushBool(bool v) { items_.emplace_back(Int257(v ? -1 : 0)); }
    Value pop()
    {
        need(1);
        Value v = std::move(items_.back());
        items_.pop_back();
        return v;
    }
    void need(std::size_t n) const
    {
        if (items_.size() < n) {
            vmThrow(ExitCode::StackUnderflow);
        }
    }
    Value &at(std::size_t i)
    {
        need(i + 1);
        return items_[items_.size() - 1 - i];
    }
    const Value &at(std::size_t i) const
    {
        need(i + 1);
        return items_[items_.size() - 1 - i];
    }
    void swap(std::size_t i, std::size_t j) { at(i).swap(at(j)); }
    void drop(std::size_t n)
    {
        need(n);
        items_.resize(items_.size() - n);
    }

    Int257 popInt();
    // An integer that must not be NaN (integer overflow otherwise).
    Int257 popIntFinite();
    // Two integers (x under y) that must not be NaN; both types are checked
    // before either value is.
    std::pair<Int257, Int257> popIntPairFinite();
    // A small integer in [min, max] (range check otherwise).
    std::int64_t popSmall(std::int64_t min, std::int64_t max);
    bool popBool();
    CellRef popCell();
    CellRef popMaybeCell();
    Slice popSlice();
    BuilderRef popBuilder();
    ContRef popCont();
    TupleRef popTuple();
    TupleRef popMaybeTuple();

    // Pushes an integer, raising an integer overflow for NaN.
    void pushInt(const Int257 &v)
    {
        if (v.isNan()) {
            vmThrow(ExitCode::IntegerOverflow);
        }
        items_.emplace_back(v);
    }
    // Pushes an integer, NaN included (the quiet forms).
    void pushIntQuiet(const Int257 &v) { items_.emplace_back(v); }

    // The integers of an instruction that has a quiet form. Both forms take
    // NaN: the quiet form gives NaN back, the ordinary one raises an integer
    // overflow when it pushes the result, so that the types of all its
    // operands are checked first.
    template <bool Quiet>
    Int257 popIntArg()
    {
        return popInt();
    }
    template <bool Quiet>
    void pushIntResult(const Int257 &v)
    {
        if (Quiet) {
            pushIntQuiet(v);
        } else {
            pushInt(v);
        }
    }

    // The top `n` entries, bottom first, moved out.
    std::vector<Value> take(std::size_t n);
    void append(std::vector<Value> values);
    std::vector<Value> &items() { return items_; }
    const std::vector<Value> &items() const { return items_; }

private:
    std::vector<Value> items_;
};

} // namespace quelt::tvm
