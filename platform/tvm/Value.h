#pragma once

#include "Builder.h"
#include "Int257.h"
#include "Slice.h"

#include <memory>
#include <variant>
#include <vector>

namespace quelt::tvm {

class Continuation;
class Value;

using ContRef = std::shared_ptr<const Continuation>;
using BuilderRef = std::shared_ptr<const Builder>;
using Tuple = std::vector<Value>;
using TupleRef = std::shared_ptr<const Tuple>;

struct Null {
    bool operator==(const Null &) const = default;
};

// One entry of the stack: null, an integer (possibly NaN), a cell, a slice,
// a builder, a continuation or a tuple. Builders, continuations and tuples
// are shared and never changed once shared: an instruction that "changes"
// one makes a new value.
class Value {
public:
    enum class Type : std::uint8_t { Null, Int, Cell, Slice, Builder, Cont, Tuple };

    Value() = default;
    Value(Null) {}                                                 // NOLINT(google-explicit-constructor)
    Value(const Int257 &v) : v_(v) {}                              // NOLINT(google-explicit-constructor)
    Value(std::int64_t v) : v_(Int257(v)) {}                       // NOLINT(google-explicit-constructor)
    Value(CellRef v) : v_(std::move(v)) {}                         // NOLINT(google-explicit-constructor)
    Value(Slice v) : v_(std::move(v)) {}                           // NOLINT(google-explicit-constructor)
    Value(BuilderRef v) : v_(std::move(v)) {}                      // NOLINT(google-explicit-constructor)
    Value(ContRef v) : v_(std::move(v)) {}                         // NOLINT(google-explicit-constructor)
    Value(TupleRef v) : v_(std::move(v)) {}                        // NOLINT(google-explicit-constructor)

    Type type() const { return Type(v_.index()); }
    bool isNull() const { return v_.index() == 0; }
    bool isInt() const { return v_.index() == 1; }
    bool isTuple() const { return v_.index() == 6; }

    const Int257 &asInt() const & { return std::get<1>(v_); }
    const CellRef &asCell() const & { return std::get<2>(v_); }
    const Slice &asSlice() const & { return std::get<3>(v_); }
    const BuilderRef &asBuilder() const & { return std::get<4>(v_); }
    const ContRef &asCont() const & { return std::get<5>(v_); }
    const TupleRef &asTuple() const & { return std::get<6>(v_); }
    // A value about to go takes its handle along: copying a shared handle
    // costs two atomic counts, and a builder still counted twice would be
    // copied whole by the next store into it.
    Int257 asInt() && { return std::get<1>(std::move(v_)); }
    CellRef asCell() && { return std::get<2>(std::move(v_)); }
    Slice asSlice() && { return std::get<3>(std::move(v_)); }
    BuilderRef asBuilder() && { return std::get<4>(std::move(v_)); }
    ContRef asCont() && { return std::get<5>(std::move(v_)); }
    TupleRef asTuple() && { return std::get<6>(std::move(v_)); }

    // A short, human-readable form for tests and diagnostics.
    std::string toString() const;

    // Exchanges in place: two entries of one kind swap their handles, where
    // going through a moved-out temporary would dispatch on the kind three
    // times (stack exchanges and rotations do this constantly).
    void swap(Value &other) noexcept { v_.swap(other.v_); }
    friend void swap(Value &a, Value &b) noexcept { a.swap(b); }

private:
    std::variant<Null, Int257, CellRef, Slice, BuilderRef, ContRef, TupleRef> v_;
};

} // namespace quelt::tvm
