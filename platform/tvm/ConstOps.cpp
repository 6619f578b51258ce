// Constants: small and long integers, powers of two, and data embedded in
// the code (cells, slices and continuations).
#include "Families.h"
#include "Vm.h"

namespace quelt::tvm {

#define OP(name) Vm::registerHandler(Opcode::name, [](Vm & vm, const Args & a)

void registerConstOps()
{
    OP(PUSHINT_4) {
        // Four bits stand for -5..10: values above 10 wrap to the negatives.
        const std::int64_t x = a.n[0] > 10 ? a.n[0] - 16 : a.n[0];
        vm.stack().push(Value(x));
    });
    OP(PUSHINT_8) { vm.stack().push(Value(a.n[0])); });
    OP(PUSHINT_16) { vm.stack().push(Value(a.n[0])); });
    OP(PUSHINT_LONG) { vm.stack().push(Value(a.big)); });
    OP(PUSHPOW2) { vm.stack().pushIntQuiet(Int257::pow2(unsigned(a.n[0]) + 1)); });
    OP(PUSHNAN) { (void)a; vm.stack().pushIntQuiet(Int257::nan()); });
    OP(PUSHPOW2DEC) {
        const unsigned n = unsigned(a.n[0]) + 1;
        // 2^256 - 1 is in range though 2^256 is not.
        const Int257 v = n == 256 ? Int257::pow2(255) - Int257(1) + Int257::pow2(255) : Int257::pow2(n) - Int257(1);
        vm.stack().pushInt(v);
    });
    OP(PUSHNEGPOW2) {
        const unsigned n = unsigned(a.n[0]) + 1;
        const Int257 v = n == 256 ? -Int257::pow2(255) - Int257::pow2(255) : -Int257::pow2(n);
        vm.stack().pushInt(v);
    });
    OP(PUSHREF) { vm.stack().push(Value(a.refs[0])); });
    OP(PUSHREFSLICE) { vm.stack().push(Value(vm.loadCell(a.refs[0]))); });
    OP(PUSHREFCONT) { vm.stack().push(Value(makeOrdinary(vm.loadCell(a.refs[0])))); });
    OP(PUSHSLICE) { vm.stack().push(Value(a.slice)); });
    OP(PUSHSLICE_REFS) { vm.stack().push(Value(a.slice)); });
    OP(PUSHSLICE_LONG) { vm.stack().push(Value(a.slice)); });
    OP(PUSHCONT) { vm.stack().push(Value(makeOrdinary(a.slice))); });
    OP(PUSHCONT_SHORT) { vm.stack().push(Value(makeOrdinary(a.slice))); });
}

} // namespace quelt::tvm
