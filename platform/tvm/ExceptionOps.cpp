// Raising exceptions (with or without a parameter, conditionally) and
// installing handlers with TRY.
#include "Families.h"
#include "Vm.h"

namespace quelt::tvm {

namespace {

[[noreturn]] void raise(int code, Value arg = Value(std::int64_t(0)))
{
    VmError error(code, std::move(arg));
    error.thrown = true;
    throw error;
}

Value popArg(Vm &vm)
{
    return vm.stack().pop();
}

void tryCall(Vm &vm, int pass, int ret)
{
    ContRef handler = vm.stack().popCont();
    ContRef body = vm.stack().popCont();
    ContRef oldC2 = vm.c[2];
    ContRef cc = vm.extractCc(7, pass, ret);
    Continuation h = *handler;
    if (!h.cdata.save.c[0]) h.cdata.save.c[0] = cc;
    if (!h.cdata.save.c[2]) h.cdata.save.c[2] = oldC2;
    vm.c[2] = makeCont(std::move(h));
    if (!body->cdata.save.c[0]) {
        Continuation b = *body;
        b.cdata.save.c[0] = cc;
        body = makeCont(std::move(b));
    }
    vm.jump(std::move(body));
}

} // namespace

#define OP(name) Vm::registerHandler(Opcode::name, [](Vm & vm, const Args & a)

void registerExceptionOps()
{
    OP(THROW_SHORT) { (void)vm; raise(int(a.n[0])); });
    OP(THROW) { (void)vm; raise(int(a.n[0])); });
    OP(THROWIF_SHORT) {
        if (vm.stack().popBool()) raise(int(a.n[0]));
    });
    OP(THROWIF) {
        if (vm.stack().popBool()) raise(int(a.n[0]));
    });
    OP(THROWIFNOT_SHORT) {
        if (!vm.stack().popBool()) raise(int(a.n[0]));
    });
    OP(THROWIFNOT) {
        if (!vm.stack().popBool()) raise(int(a.n[0]));
    });
    OP(THROWARG) { raise(int(a.n[0]), popArg(vm)); });
    OP(THROWARGIF) {
        const bool f = vm.stack().popBool();
        Value x = popArg(vm);
        if (f) raise(int(a.n[0]), x);
    });
    OP(THROWARGIFNOT) {
        const bool f = vm.stack().popBool();
        Value x = popArg(vm);
        if (!f) raise(int(a.n[0]), x);
    });
    OP(THROWANY) {
        (void)a;
        raise(int(vm.stack().popSmall(0, 0xffff)));
    });
    OP(THROWARGANY) {
        (void)a;
        const int n = int(vm.stack().popSmall(0, 0xffff));
        raise(n, popArg(vm));
    });
    OP(THROWANYIF) {
        (void)a;
        const bool f = vm.stack().popBool();
        const int n = int(vm.stack().popSmall(0, 0xffff));
        if (f) raise(n);
    });
    OP(THROWARGANYIF) {
        (void)a;
        const bool f = vm.stack().popBool();
        const int n = int(vm.stack().popSmall(0, 0xffff));
        Value x = popArg(vm);
        if (f) raise(n, x);
    });
    OP(THROWANYIFNOT) {
        (void)a;
        const bool f = vm.stack().popBool();
        const int n = int(vm.stack().popSmall(0, 0xffff));
        if (!f) raise(n);
    });
    OP(THROWARGANYIFNOT) {
        (void)a;
        const bool f = vm.stack().popBool();
        const int n = int(vm.stack().popSmall(0, 0xffff));
        Value x = popArg(vm);
        if (!f) raise(n, x);
    });
    OP(TRY) { (void)a; tryCall(vm, -1, -1); });
    OP(TRYARGS) {
        // The body, the handler and the values passed must all be there.
        vm.stack().need(std::size_t(a.n[0]) + 2);
        tryCall(vm, int(a.n[0]), int(a.n[1]));
    });
}

} // namespace quelt::tvm
