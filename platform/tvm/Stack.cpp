/*
 * Takes values off the machine's stack with their type checked, and moves groups of values in and
 * out. A wrong type raises TypeCheck; the finite and boolean pops turn NaN into IntegerOverflow.
 * Checks run after the pop, so a rejected value is already gone from the stack.
 */
#include "Stack.h"

namespace quelt::tvm {

namespace {

Value popTyped(Stack &stack, Value::Type type)
{
    Value v = stack.pop();
    if (v.type() != type) {
        vmThrow(ExitCode::TypeCheck);
    }
    return v;
}

} // namespace

Int257 Stack::popInt()
{
    return popTyped(*this, Value::Type::Int).asInt();
}

Int257 Stack::popIntFinite()
{
    Int257 v = popInt();
    if (v.isNan()) {
        vmThrow(ExitCode::IntegerOverflow);
    }
    return v;
}

std::pair<Int257, Int257> Stack::popIntPairFinite()
{
    // The top is the second operand: with 7 pushed before 3, the result is {7, 3}. Both types are
    // checked before either NaN.
    Int257 y = popInt();
    Int257 x = popInt();
    if (x.isNan() || y.isNan()) {
        vmThrow(ExitCode::IntegerOverflow);
    }
    return {std::move(x), std::move(y)};
}

std::int64_t Stack::popSmall(std::int64_t min, std::int64_t max)
{
    const Int257 v = popInt();
    // Both bounds are inclusive. fitsInt64 must be tested before toInt64, and NaN counts as out of
    // range here.
    if (v.isNan() || !v.fitsInt64() || v.toInt64() < min || v.toInt64() > max) {
        vmThrow(ExitCode::RangeCheck);
    }
    return v.toInt64();
}

bool Stack::popBool()
{
    const Int257 v = popInt();
    if (v.isNan()) {
        vmThrow(ExitCode::IntegerOverflow);
    }
    return !v.isZero();
}

CellRef Stack::popCell()
{
    return popTyped(*this, Value::Type::Cell).asCell();
}

CellRef Stack::popMaybeCell()
{
    Value v = pop();
    if (v.isNull()) {
        return nullptr;
    }
    if (v.type() != Value::Type::Cell) {
        vmThrow(ExitCode::TypeCheck);
    }
    return v.asCell();
}

Slice Stack::popSlice()
{
    return popTyped(*this, Value::Type::Slice).asSlice();
}

BuilderRef Stack::popBuilder()
{
    return popTyped(*this, Value::Type::Builder).asBuilder();
}

ContRef Stack::popCont()
{
    return popTyped(*this, Value::Type::Cont).asCont();
}

TupleRef Stack::popTuple()
{
    return popTyped(*this, Value::Type::Tuple).asTuple();
}

TupleRef Stack::popMaybeTuple()
{
    Value v = pop();
    if (v.isNull()) {
        return nullptr;
    }
    if (v.type() != Value::Type::Tuple) {
        vmThrow(ExitCode::TypeCheck);
    }
    return v.asTuple();
}

std::vector<Value> Stack::take(std::size_t n)
{
    // The count is checked first because stepping back past the first item is undefined. Order is
    // kept: take(2) on a, b, c, d returns c, d.
    need(n);
    std::vector<Value> out(std::make_move_iterator(items_.end() - std::ptrdiff_t(n)),
                           std::make_move_iterator(items_.end()));
    items_.resize(items_.size() - n);
    return out;
}

void Stack::append(std::vector<Value> values)
{
    // The last value becomes the top, so appending what take returned restores the stack.
    items_.insert(items_.end(), std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
}

} // namespace quelt::tvm
