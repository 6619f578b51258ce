// Tuples and nulls. Creating or changing a tuple costs one gas unit per
// entry of the new tuple; unpacking one per entry pushed.
#include "Families.h"
#include "Vm.h"

namespace quelt::tvm {

namespace {

constexpr std::size_t kMaxTuple = 255;

void makeFromStack(Vm &vm, std::size_t n)
{
    Stack &s = vm.stack();
    s.need(n);
    Tuple items = s.take(n);
    vm.gas().consume(std::int64_t(n));
    s.push(Value(makeTuple(std::move(items))));
}

Value index(const TupleRef &t, std::size_t k)
{
    if (k >= t->size()) {
        vmThrow(ExitCode::RangeCheck);
    }
    return (*t)[k];
}

void indexQuiet(Vm &vm, std::size_t k)
{
    Stack &s = vm.stack();
    const TupleRef t = s.popMaybeTuple();
    if (!t || k >= t->size()) {
        s.push(Value());
    } else {
        s.push((*t)[k]);
    }
}

void untuple(Vm &vm, std::size_t n)
{
    Stack &s = vm.stack();
    const TupleRef t = s.popTuple();
    if (t->size() != n) {
        vmThrow(ExitCode::TypeCheck);
    }
    vm.gas().consume(std::int64_t(n));
    for (const Value &v : *t) {
        s.push(v);
    }
}

void unpackFirst(Vm &vm, std::size_t n)
{
    Stack &s = vm.stack();
    const TupleRef t = s.popTuple();
    if (t->size() < n) {
        vmThrow(ExitCode::TypeCheck);
    }
    vm.gas().consume(std::int64_t(n));
    for (std::size_t i = 0; i < n; ++i) {
        s.push((*t)[i]);
    }
}

void explode(Vm &vm, std::size_t n)
{
    Stack &s = vm.stack();
    const TupleRef t = s.popTuple();
    if (t->size() > n) {
        vmThrow(ExitCode::TypeCheck);
    }
    vm.gas().consume(std::int64_t(t->size()));
    for (const Value &v : *t) {
        s.push(v);
    }
    s.push(Value(std::int64_t(t->size())));
}

void setIndex(Vm &vm, std::size_t k)
{
    Stack &s = vm.stack();
    Value x = s.pop();
    const TupleRef t = s.popTuple();
    if (k >= t->size()) {
        vmThrow(ExitCode::RangeCheck);
    }
    Tuple copy = *t;
    copy[k] = std::move(x);
    vm.gas().consume(std::int64_t(copy.size()));
    s.push(Value(makeTuple(std::move(copy))));
}

void setIndexQuiet(Vm &vm, std::size_t k)
{
    Stack &s = vm.stack();
    Value x = s.pop();
    const TupleRef t = s.popMaybeTuple();
    const std::size_t size = t ? t->size() : 0;
    if (k >= size && x.isNull()) {
        s.push(t ? Value(t) : Value());
        return;
    }
    Tuple copy = t ? *t : Tuple{};
    if (k >= copy.size()) {
        copy.resize(k + 1);
    }
    copy[k] = std::move(x);
    vm.gas().consume(std::int64_t(copy.size()));
    s.push(Value(makeTuple(std::move(copy))));
}

void nullSwap(Vm &vm, bool ifNonZero, unsigned depth, unsigned count)
{
    Stack &s = vm.stack();
    s.need(depth + 1);
    const Int257 &x = s.at(0).isInt() ? s.at(0).asInt() : (vmThrow(ExitCode::TypeCheck), s.at(0).asInt());
    if (x.isNan()) {
        vmThrow(ExitCode::IntegerOverflow);
    }
    if (x.isZero() == ifNonZero) {
        return;
    }
    auto &items = s.items();
    for (unsigned i = 0; i < count; ++i) {
        items.insert(items.end() - std::ptrdiff_t(depth + 1), Value());
    }
}

} // namespace

#define OP(name) Vm::registerHandler(Opcode::name, [](Vm & vm, const Args & a)

void registerTupleOps()
{
    OP(NULL_) { (void)a; vm.stack().push(Value()); });
    OP(ISNULL) {
        (void)a;
        const bool isNull = vm.stack().pop().isNull();
        vm.stack().pushBool(isNull);
    });
    OP(TUPLE) { makeFromStack(vm, std::size_t(a.n[0])); });
    OP(INDEX) {
        const TupleRef t = vm.stack().popTuple();
        vm.stack().push(index(t, std::size_t(a.n[0])));
    });
    OP(UNTUPLE) { untuple(vm, std::size_t(a.n[0])); });
    OP(UNPACKFIRST) { unpackFirst(vm, std::size_t(a.n[0])); });
    OP(EXPLODE) { explode(vm, std::size_t(a.n[0])); });
    OP(SETINDEX) { setIndex(vm, std::size_t(a.n[0])); });
    OP(INDEXQ) { indexQuiet(vm, std::size_t(a.n[0])); });
    OP(SETINDEXQ) { setIndexQuiet(vm, std::size_t(a.n[0])); });
    OP(TUPLEVAR) {
        (void)a;
        makeFromStack(vm, std::size_t(vm.stack().popSmall(0, kMaxTuple)));
    });
    OP(INDEXVAR) {
        (void)a;
        const auto k = std::size_t(vm.stack().popSmall(0, kMaxTuple - 1));
        const TupleRef t = vm.stack().popTuple();
        vm.stack().push(index(t, k));
    });
    OP(UNTUPLEVAR) {
        (void)a;
        untuple(vm, std::size_t(vm.stack().popSmall(0, kMaxTuple)));
    });
    OP(UNPACKFIRSTVAR) {
        (void)a;
        unpackFirst(vm, std::size_t(vm.stack().popSmall(0, kMaxTuple)));
    });
    OP(EXPLODEVAR) {
        (void)a;
        explode(vm, std::size_t(vm.stack().popSmall(0, kMaxTuple)));
    });
    OP(SETINDEXVAR) {
        (void)a;
        setIndex(vm, std::size_t(vm.stack().popSmall(0, kMaxTuple - 1)));
    });
    OP(INDEXVARQ) {
        (void)a;
        indexQuiet(vm, std::size_t(vm.stack().popSmall(0, kMaxTuple - 1)));
    });
    OP(SETINDEXVARQ) {
        (void)a;
        setIndexQuiet(vm, std::size_t(vm.stack().popSmall(0, kMaxTuple - 1)));
    });
    OP(TLEN) {
        (void)a;
        const TupleRef t = vm.stack().popTuple();
        vm.stack().push(Value(std::int64_t(t->size())));
    });
    OP(QTLEN) {
        (void)a;
        const Value v = vm.stack().pop();
        vm.stack().push(Value(std::int64_t(v.isTuple() ? std::int64_t(v.asTuple()->size()) : -1)));
    });
    OP(ISTUPLE) {
        (void)a;
        const bool isTuple = vm.stack().pop().isTuple();
        vm.stack().pushBool(isTuple);
    });
    OP(LAST) {
        (void)a;
        const TupleRef t = vm.stack().popTuple();
        if (t->empty()) {
            vmThrow(ExitCode::TypeCheck);
        }
        vm.stack().push(t->back());
    });
    OP(TPUSH) {
        (void)a;
        Value x = vm.stack().pop();
        const TupleRef t = vm.stack().popTuple();
        if (t->size() >= kMaxTuple) {
            vmThrow(ExitCode::TypeCheck);
        }
        Tuple copy = *t;
        copy.push_back(std::move(x));
        vm.gas().consume(std::int64_t(copy.size()));
        vm.stack().push(Value(makeTuple(std::move(copy))));
    });
    OP(TPOP) {
        (void)a;
        const TupleRef t = vm.stack().popTuple();
        if (t->empty()) {
            vmThrow(ExitCode::TypeCheck);
        }
        Tuple copy = *t;
        Value last = std::move(copy.back());
        copy.pop_back();
        vm.gas().consume(std::int64_t(copy.size()));
        vm.stack().push(Value(makeTuple(std::move(copy))));
        vm.stack().push(std::move(last));
    });
    OP(NULLSWAPIF) { (void)a; nullSwap(vm, true, 0, 1); });
    OP(NULLSWAPIFNOT) { (void)a; nullSwap(vm, false, 0, 1); });
    OP(NULLROTRIF) { (void)a; nullSwap(vm, true, 1, 1); });
    OP(NULLROTRIFNOT) { (void)a; nullSwap(vm, false, 1, 1); });
    OP(NULLSWAPIF2) { (void)a; nullSwap(vm, true, 0, 2); });
    OP(NULLSWAPIFNOT2) { (void)a; nullSwap(vm, false, 0, 2); });
    OP(NULLROTRIF2) { (void)a; nullSwap(vm, true, 1, 2); });
    OP(NULLROTRIFNOT2) { (void)a; nullSwap(vm, false, 1, 2); });
    OP(INDEX2) {
        const TupleRef t = vm.stack().popTuple();
        const Value inner = index(t, std::size_t(a.n[0]));
        if (!inner.isTuple()) {
            vmThrow(ExitCode::TypeCheck);
        }
        vm.stack().push(index(inner.asTuple(), std::size_t(a.n[1])));
    });
    OP(INDEX3) {
        const TupleRef t = vm.stack().popTuple();
        const Value inner = index(t, std::size_t(a.n[0]));
        if (!inner.isTuple()) {
            vmThrow(ExitCode::TypeCheck);
        }
        const Value inner2 = index(inner.asTuple(), std::size_t(a.n[1]));
        if (!inner2.isTuple()) {
            vmThrow(ExitCode::TypeCheck);
        }
        vm.stack().push(index(inner2.asTuple(), std::size_t(a.n[2])));
    });
}

} // namespace quelt::tvm
