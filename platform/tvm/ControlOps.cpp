// Control flow: calls, jumps and returns, conditionals, loops, control
// registers, continuation arguments and composition, and calls through the
// selector in c3.
#include "Families.h"
#include "Vm.h"

namespace quelt::tvm {

namespace {

ContRef popCont(Vm &vm)
{
    return vm.stack().popCont();
}

ContRef refCont(Vm &vm, const CellRef &cell)
{
    return makeOrdinary(vm.loadCell(cell));
}

// A copy of `cont` whose save list defines register `index` as `value`,
// unless it defines it already.
ContRef defineSaved(const ContRef &cont, unsigned index, const Value &value)
{
    Continuation copy = *cont;
    SaveList &save = copy.cdata.save;
    switch (index) {
    case 0:
    case 1:
    case 2:
    case 3:
        if (save.c[index]) {
            return cont;
        }
        if (value.type() != Value::Type::Cont) {
            vmThrow(ExitCode::TypeCheck);
        }
        save.c[index] = value.asCont();
        break;
    case 4:
    case 5:
        if ((index == 4 ? save.c4 : save.c5)) {
            return cont;
        }
        if (value.type() != Value::Type::Cell) {
            vmThrow(ExitCode::TypeCheck);
        }
        (index == 4 ? save.c4 : save.c5) = value.asCell();
        break;
    case 7:
        if (save.c7) {
            return cont;
        }
        if (value.type() != Value::Type::Tuple) {
            vmThrow(ExitCode::TypeCheck);
        }
        save.c7 = value.asTuple();
        break;
    default:
        vmThrow(ExitCode::RangeCheck);
    }
    return makeCont(std::move(copy));
}

bool savedAlready(const ContRef &cont, unsigned index)
{
    const SaveList &save = cont->cdata.save;
    switch (index) {
    case 0:
    case 1:
    case 2:
    case 3:
        return save.c[index] != nullptr;
    case 4:
        return save.c4 != nullptr;
    case 5:
        return save.c5 != nullptr;
    case 7:
        return save.c7 != nullptr;
    default:
        return false;
    }
}

void checkRegister(unsigned index)
{
    if (index > 7 || index == 6) {
        vmThrow(ExitCode::RangeCheck);
    }
}

ContRef compose0(const ContRef &c, const ContRef &next)
{
    return defineSaved(c, 0, Value(next));
}

ContRef compose1(const ContRef &c, const ContRef &next)
{
    return defineSaved(c, 1, Value(next));
}

// Counts `count` values given to `cont` against the arguments it still
// takes, if it says how many.
void takeArgs(Continuation &cont, unsigned count)
{
    if (cont.cdata.nargs >= 0) {
        if (cont.cdata.nargs < int(count)) {
            vmThrow(ExitCode::StackOverflow);
        }
        cont.cdata.nargs -= int(count);
    }
}

// Puts `values` on top of the stack `cont` keeps, paying for the entries
// beyond the free depth.
void appendSaved(Vm &vm, Continuation &cont, std::vector<Value> values)
{
    auto saved = std::make_shared<std::vector<Value>>(cont.cdata.stack ? *cont.cdata.stack : std::vector<Value>{});
    saved->insert(saved->end(), std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
    const std::int64_t depth = std::int64_t(saved->size());
    if (depth > Gas::kFreeStackDepth) {
        vm.gas().consume(depth - Gas::kFreeStackDepth);
    }
    cont.cdata.stack = std::move(saved);
}

// Pushes `count` values under a copy of `cont` into its saved stack and
// sets how many arguments it still takes (`more` = -1: unchanged).
ContRef setContArgs(Vm &vm, ContRef cont, unsigned count, int more)
{
    Stack &s = vm.stack();
    Continuation copy = *cont;
    if (count > 0) {
        s.need(count);
        takeArgs(copy, count);
        appendSaved(vm, copy, s.take(count));
    }
    if (more >= 0) {
        if (copy.cdata.nargs >= 0 && copy.cdata.nargs < more) {
            vmThrow(ExitCode::RangeCheck);
        }
        copy.cdata.nargs = more;
    }
    return makeCont(std::move(copy));
}

void returnArgs(Vm &vm, unsigned keep)
{
    Stack &s = vm.stack();
    s.need(keep);
    const std::size_t extra = s.depth() - keep;
    if (extra == 0) {
        return;
    }
    auto &items = s.items();
    std::vector<Value> bottom(std::make_move_iterator(items.begin()),
                              std::make_move_iterator(items.begin() + std::ptrdiff_t(extra)));
    items.erase(items.begin(), items.begin() + std::ptrdiff_t(extra));
    Continuation copy = *vm.c[0];
    takeArgs(copy, unsigned(extra));
    appendSaved(vm, copy, std::move(bottom));
    vm.c[0] = makeCont(std::move(copy));
}

void startRepeat(Vm &vm, ContRef body, std::int64_t count, bool brk)
{
    if (count <= 0) {
        return;
    }
    ContRef after = vm.extractCc(brk ? 3 : 1);
    if (brk) {
        vm.c[1] = after;
    }
    Continuation loop;
    loop.kind = ContKind::Repeat;
    loop.body = std::move(body);
    loop.after = std::move(after);
    loop.count = count;
    vm.jump(makeCont(std::move(loop)));
}

void sameAltSave(Vm &vm)
{
    vm.c[0] = defineSaved(vm.c[0], 1, Value(vm.c[1]));
    vm.c[1] = vm.c[0];
}

void startRepeatEnd(Vm &vm, std::int64_t count, bool brk)
{
    if (brk) {
        sameAltSave(vm);
    }
    if (count <= 0) {
        vm.ret();
        return;
    }
    ContRef body = makeOrdinary(vm.code());
    Continuation loop;
    loop.kind = ContKind::Repeat;
    loop.body = std::move(body);
    loop.after = vm.c[0];
    loop.count = count;
    vm.c[0] = makeQuit(0);
    vm.jump(makeCont(std::move(loop)));
}

void startUntil(Vm &vm, ContRef body, ContRef after)
{
    Continuation loop;
    loop.kind = ContKind::Until;
    loop.body = body;
    loop.after = std::move(after);
    if (!body->cdata.save.c[0]) {
        vm.c[0] = makeCont(std::move(loop));
    }
    vm.jump(std::move(body));
}

void startWhile(Vm &vm, ContRef cond, ContRef body, ContRef after)
{
    Continuation loop;
    loop.kind = ContKind::While;
    loop.cond = cond;
    loop.body = std::move(body);
    loop.after = std::move(after);
    loop.checkCond = true;
    if (!cond->cdata.save.c[0]) {
        vm.c[0] = makeCont(std::move(loop));
    }
    vm.jump(std::move(cond));
}

void startAgain(Vm &vm, ContRef body)
{
    Continuation loop;
    loop.kind = ContKind::Again;
    loop.body = std::move(body);
    vm.jump(makeCont(std::move(loop)));
}

// CALLCC with arguments: the callee gets the top `pass` values and the
// rest of the current continuation, which keeps the other values and
// returns `ret` values (-1: all).
void callWithCurrent(Vm &vm, ContRef target, int pass, int ret)
{
    ContRef cc = vm.extractCc(3, pass, ret);
    vm.stack().push(Value(std::move(cc)));
    vm.jump(std::move(target));
}

// A continuation that pushes `value` and goes on with `next`.
ContRef pushThen(std::int64_t value, ContRef next)
{
    Continuation c;
    c.kind = ContKind::PushInt;
    c.count = value;
    c.after = std::move(next);
    return makeCont(std::move(c));
}

// IF/IFNOT/IFJMP/IFNOTJMP and, with `FromRef`, their forms whose
// continuation is the instruction's reference (loaded only when taken).
template <bool When, bool Jump, bool FromRef>
void conditional(Vm &vm, const Args &a)
{
    ContRef c;
    if constexpr (!FromRef) {
        c = popCont(vm);
    }
    if (vm.stack().popBool() != When) {
        return;
    }
    if constexpr (FromRef) {
        c = refCont(vm, a.refs[0]);
    }
    if constexpr (Jump) {
        vm.jump(std::move(c));
    } else {
        vm.call(std::move(c));
    }
}

// IFRET/IFNOTRET/IFRETALT/IFNOTRETALT.
template <bool When, bool Alt>
void conditionalReturn(Vm &vm, const Args &)
{
    if (vm.stack().popBool() != When) {
        return;
    }
    if constexpr (Alt) {
        vm.retAlt();
    } else {
        vm.ret();
    }
}

// IFBITJMP/IFNBITJMP and their reference forms: test bit `a.n[0]` of the
// integer on top, which stays there.
template <bool Set, bool FromRef>
void bitJump(Vm &vm, const Args &a)
{
    ContRef c;
    if constexpr (!FromRef) {
        c = popCont(vm);
    }
    const Value &x = vm.stack().at(0);
    if (!x.isInt()) vmThrow(ExitCode::TypeCheck);
    if (x.asInt().isNan()) vmThrow(ExitCode::IntegerOverflow);
    if (bool(x.asInt().shiftRight(unsigned(a.n[0])).limb(0) & 1u) != Set) {
        return;
    }
    if constexpr (FromRef) {
        c = refCont(vm, a.refs[0]);
    }
    vm.jump(std::move(c));
}

// The rest of the current continuation, where a loop goes on when it ends;
// the breaking forms also make it c1, so RETALT leaves the loop.
template <bool Brk>
ContRef loopExit(Vm &vm)
{
    ContRef after = vm.extractCc(Brk ? 3 : 1);
    if constexpr (Brk) {
        vm.c[1] = after;
    }
    return after;
}

// The loops whose body is the rest of the current code: the body, and c0
// (where the loop goes on when it ends), which becomes a plain quit.
template <bool Brk>
std::pair<ContRef, ContRef> loopOverRest(Vm &vm)
{
    if constexpr (Brk) {
        sameAltSave(vm);
    }
    ContRef body = makeOrdinary(vm.code());
    ContRef after = vm.c[0];
    vm.c[0] = makeQuit(0);
    return {std::move(body), std::move(after)};
}

template <bool Brk>
void repeatLoop(Vm &vm, const Args &)
{
    ContRef body = popCont(vm);
    const std::int64_t n = vm.stack().popSmall(INT32_MIN, INT32_MAX);
    startRepeat(vm, std::move(body), n, Brk);
}

template <bool Brk>
void untilLoop(Vm &vm, const Args &)
{
    ContRef body = popCont(vm);
    ContRef after = loopExit<Brk>(vm);
    startUntil(vm, std::move(body), std::move(after));
}

template <bool Brk>
void untilEndLoop(Vm &vm, const Args &)
{
    auto [body, after] = loopOverRest<Brk>(vm);
    startUntil(vm, std::move(body), std::move(after));
}

template <bool Brk>
void whileLoop(Vm &vm, const Args &)
{
    ContRef body = popCont(vm);
    ContRef cond = popCont(vm);
    ContRef after = loopExit<Brk>(vm);
    startWhile(vm, std::move(cond), std::move(body), std::move(after));
}

template <bool Brk>
void whileEndLoop(Vm &vm, const Args &)
{
    ContRef cond = popCont(vm);
    auto [body, after] = loopOverRest<Brk>(vm);
    startWhile(vm, std::move(cond), std::move(body), std::move(after));
}

template <bool Brk>
void againEndLoop(Vm &vm, const Args &)
{
    if constexpr (Brk) {
        sameAltSave(vm);
    }
    startAgain(vm, makeOrdinary(vm.code()));
}

// The register an instruction names: its operand, or (`Var`) popped.
template <bool Var>
unsigned registerIndex(Vm &vm, const Args &a)
{
    const auto i = Var ? unsigned(vm.stack().popSmall(0, 255)) : unsigned(a.n[0]);
    checkRegister(i);
    return i;
}

template <bool Var>
void pushRegister(Vm &vm, const Args &a)
{
    const unsigned i = registerIndex<Var>(vm, a);
    vm.stack().push(vm.getRegister(i));
}

template <bool Var>
void popRegister(Vm &vm, const Args &a)
{
    const unsigned i = registerIndex<Var>(vm, a);
    if (!vm.setRegister(i, vm.stack().pop())) {
        vmThrow(ExitCode::TypeCheck);
    }
}

// Defines register `i` as `x` in a save list that must not define it yet.
ContRef defineNew(const ContRef &cont, unsigned i, const Value &x)
{
    if (savedAlready(cont, i)) {
        vmThrow(ExitCode::TypeCheck);
    }
    return defineSaved(cont, i, x);
}

template <bool Var>
void setContRegister(Vm &vm, const Args &a)
{
    const unsigned i = registerIndex<Var>(vm, a);
    ContRef c = popCont(vm);
    Value x = vm.stack().pop();
    vm.stack().push(Value(defineNew(c, i, x)));
}

// SETRETCTR and SETALTCTR: the value goes into the save list of c0 or c1.
template <unsigned Cont>
void setSavedRegister(Vm &vm, const Args &a)
{
    const unsigned i = registerIndex<false>(vm, a);
    Value x = vm.stack().pop();
    vm.c[Cont] = defineNew(vm.c[Cont], i, x);
}

// SAVE and SAVEALT: the register's value goes into the save list of c0 or c1.
template <unsigned Cont>
void saveRegister(Vm &vm, const Args &a)
{
    const unsigned i = registerIndex<false>(vm, a);
    vm.c[Cont] = defineSaved(vm.c[Cont], i, vm.getRegister(i));
}

void callDict(Vm &vm, const Args &a)
{
    vm.stack().push(Value(a.n[0]));
    vm.call(vm.c[3]);
}

} // namespace

#define OP(name) Vm::registerHandler(Opcode::name, [](Vm & vm, const Args & a)
#define REG(name, fn) Vm::registerHandler(Opcode::name, fn)

void registerControlOps()
{
    OP(CALLCCARGS) {
        vm.stack().need(std::size_t(a.n[0]) + 1);
        ContRef target = popCont(vm);
        callWithCurrent(vm, std::move(target), int(a.n[0]), a.n[1] == 15 ? -1 : int(a.n[1]));
    });
    OP(CALLCCVARARGS) {
        (void)a;
        const int r = int(vm.stack().popSmall(-1, 254));
        const int p = int(vm.stack().popSmall(-1, 254));
        vm.stack().need(std::size_t(p + 1));
        ContRef target = popCont(vm);
        callWithCurrent(vm, std::move(target), p, r);
    });
    OP(RETVARARGS) {
        (void)a;
        vm.retArgs(int(vm.stack().popSmall(-1, 254)));
    });
    OP(JMPXVARARGS) {
        (void)a;
        const int p = int(vm.stack().popSmall(-1, 254));
        vm.jumpArgs(popCont(vm), p);
    });
    OP(BOOLEVAL) {
        (void)a;
        ContRef c = popCont(vm);
        ContRef cc = vm.extractCc(3);
        vm.jump(compose1(compose0(c, pushThen(-1, cc)), pushThen(0, cc)));
    });
    auto setMany = [](Vm &vm, unsigned mask) {
        if (mask & (1u << 6)) {
            vmThrow(ExitCode::RangeCheck);
        }
        ContRef c = vm.stack().popCont();
        for (unsigned i = 0; i < 8; ++i) {
            if (mask & (1u << i)) {
                c = defineSaved(c, i, vm.getRegister(i));
            }
        }
        vm.stack().push(Value(std::move(c)));
    };
    static const auto setManyFn = setMany;
    OP(SETCONTCTRMANY) { setManyFn(vm, unsigned(a.n[0])); });
    OP(SETCONTCTRMANYX) {
        (void)a;
        const auto mask = unsigned(vm.stack().popSmall(0, 255));
        setManyFn(vm, mask);
    });
    OP(EXECUTE) { (void)a; vm.call(popCont(vm)); });
    OP(JMPX) { (void)a; vm.jump(popCont(vm)); });
    OP(CALLXARGS) { vm.callArgs(popCont(vm), int(a.n[0]), int(a.n[1])); });
    OP(CALLXARGS_VAR) { vm.callArgs(popCont(vm), int(a.n[0]), -1); });
    OP(JMPXARGS) { vm.jumpArgs(popCont(vm), int(a.n[0])); });
    OP(RETARGS) { vm.retArgs(int(a.n[0])); });
    OP(RET) { (void)a; vm.ret(); });
    OP(RETALT) { (void)a; vm.retAlt(); });
    OP(BRANCH) {
        (void)a;
        if (vm.stack().popBool()) {
            vm.ret();
        } else {
            vm.retAlt();
        }
    });
    OP(CALLCC) {
        (void)a;
        ContRef target = popCont(vm);
        ContRef cc = vm.extractCc(3);
        vm.stack().push(Value(cc));
        vm.jump(std::move(target));
    });
    OP(JMPXDATA) {
        (void)a;
        ContRef target = popCont(vm);
        vm.stack().push(Value(vm.code()));
        vm.jump(std::move(target));
    });
    OP(RETDATA) {
        (void)a;
        vm.stack().push(Value(vm.code()));
        vm.ret();
    });
    OP(CALLXVARARGS) {
        (void)a;
        const int r = int(vm.stack().popSmall(-1, 254));
        const int p = int(vm.stack().popSmall(-1, 254));
        vm.callArgs(popCont(vm), p, r);
    });
    OP(CALLREF) { vm.call(refCont(vm, a.refs[0])); });
    OP(JMPREF) { vm.jump(refCont(vm, a.refs[0])); });
    OP(JMPREFDATA) {
        ContRef target = refCont(vm, a.refs[0]);
        vm.stack().push(Value(vm.code()));
        vm.jump(std::move(target));
    });
    REG(IFRET, (conditionalReturn<true, false>));
    REG(IFNOTRET, (conditionalReturn<false, false>));
    REG(IF, (conditional<true, false, false>));
    REG(IFNOT, (conditional<false, false, false>));
    REG(IFJMP, (conditional<true, true, false>));
    REG(IFNOTJMP, (conditional<false, true, false>));
    OP(IFELSE) {
        (void)a;
        ContRef c2 = popCont(vm);
        ContRef c1 = popCont(vm);
        vm.call(vm.stack().popBool() ? std::move(c1) : std::move(c2));
    });
    REG(IFREF, (conditional<true, false, true>));
    REG(IFNOTREF, (conditional<false, false, true>));
    REG(IFJMPREF, (conditional<true, true, true>));
    REG(IFNOTJMPREF, (conditional<false, true, true>));
    OP(CONDSEL) {
        (void)a;
        Value y = vm.stack().pop();
        Value x = vm.stack().pop();
        vm.stack().push(vm.stack().popBool() ? std::move(x) : std::move(y));
    });
    OP(CONDSELCHK) {
        (void)a;
        Value y = vm.stack().pop();
        Value x = vm.stack().pop();
        if (x.type() != y.type()) {
            vmThrow(ExitCode::TypeCheck);
        }
        vm.stack().push(vm.stack().popBool() ? std::move(x) : std::move(y));
    });
    REG(IFRETALT, (conditionalReturn<true, true>));
    REG(IFNOTRETALT, (conditionalReturn<false, true>));
    OP(IFREFELSE) {
        ContRef c = popCont(vm);
        if (vm.stack().popBool()) {
            vm.call(refCont(vm, a.refs[0]));
        } else {
            vm.call(std::move(c));
        }
    });
    OP(IFELSEREF) {
        ContRef c = popCont(vm);
        if (vm.stack().popBool()) {
            vm.call(std::move(c));
        } else {
            vm.call(refCont(vm, a.refs[0]));
        }
    });
    OP(IFREFELSEREF) {
        const bool f = vm.stack().popBool();
        vm.call(refCont(vm, f ? a.refs[0] : a.refs[1]));
    });
    REG(IFBITJMP, (bitJump<true, false>));
    REG(IFNBITJMP, (bitJump<false, false>));
    REG(IFBITJMPREF, (bitJump<true, true>));
    REG(IFNBITJMPREF, (bitJump<false, true>));

    // Loops.
    REG(REPEAT, repeatLoop<false>);
    REG(REPEATBRK, repeatLoop<true>);
    OP(REPEATEND) {
        (void)a;
        startRepeatEnd(vm, vm.stack().popSmall(INT32_MIN, INT32_MAX), false);
    });
    OP(REPEATENDBRK) {
        (void)a;
        startRepeatEnd(vm, vm.stack().popSmall(INT32_MIN, INT32_MAX), true);
    });
    REG(UNTIL, untilLoop<false>);
    REG(UNTILBRK, untilLoop<true>);
    REG(UNTILEND, untilEndLoop<false>);
    REG(UNTILENDBRK, untilEndLoop<true>);
    REG(WHILE, whileLoop<false>);
    REG(WHILEBRK, whileLoop<true>);
    REG(WHILEEND, whileEndLoop<false>);
    REG(WHILEENDBRK, whileEndLoop<true>);
    OP(AGAIN) { (void)a; startAgain(vm, popCont(vm)); });
    OP(AGAINBRK) {
        (void)a;
        ContRef body = popCont(vm);
        loopExit<true>(vm);
        startAgain(vm, std::move(body));
    });
    REG(AGAINEND, againEndLoop<false>);
    REG(AGAINENDBRK, againEndLoop<true>);

    // Continuation arguments.
    OP(SETCONTARGS_N) {
        vm.stack().need(std::size_t(a.n[0]) + 1);
        ContRef c = popCont(vm);
        const int more = a.n[1] == 15 ? -1 : int(a.n[1]);
        vm.stack().push(Value(setContArgs(vm, std::move(c), unsigned(a.n[0]), more)));
    });
    OP(RETURNARGS) { returnArgs(vm, unsigned(a.n[0])); });
    OP(RETURNVARARGS) {
        (void)a;
        returnArgs(vm, unsigned(vm.stack().popSmall(0, 255)));
    });
    OP(SETCONTVARARGS) {
        (void)a;
        const int more = int(vm.stack().popSmall(-1, 255));
        const auto count = unsigned(vm.stack().popSmall(0, 255));
        vm.stack().need(count + 1);
        ContRef c = popCont(vm);
        vm.stack().push(Value(setContArgs(vm, std::move(c), count, more)));
    });
    OP(SETNUMVARARGS) {
        (void)a;
        const int more = int(vm.stack().popSmall(-1, 255));
        ContRef c = popCont(vm);
        vm.stack().push(Value(more < 0 ? c : setContArgs(vm, std::move(c), 0, more)));
    });
    OP(BLESS) {
        (void)a;
        vm.stack().push(Value(makeOrdinary(vm.stack().popSlice())));
    });
    OP(BLESSVARARGS) {
        (void)a;
        const int more = int(vm.stack().popSmall(-1, 255));
        const auto count = unsigned(vm.stack().popSmall(0, 255));
        vm.stack().need(count + 1);
        ContRef c = makeOrdinary(vm.stack().popSlice());
        vm.stack().push(Value(setContArgs(vm, std::move(c), count, more)));
    });
    OP(BLESSARGS) {
        // The arguments it copies must be there before the code is looked at.
        vm.stack().need(std::size_t(a.n[0]) + 1);
        ContRef c = makeOrdinary(vm.stack().popSlice());
        const int more = a.n[1] == 15 ? -1 : int(a.n[1]);
        vm.stack().push(Value(setContArgs(vm, std::move(c), unsigned(a.n[0]), more)));
    });

    // Control registers.
    REG(PUSHCTR, pushRegister<false>);
    REG(POPCTR, popRegister<false>);
    REG(SETCONTCTR, setContRegister<false>);
    REG(SETRETCTR, setSavedRegister<0>);
    REG(SETALTCTR, setSavedRegister<1>);
    OP(POPSAVE) {
        const auto i = unsigned(a.n[0]);
        checkRegister(i);
        Value x = vm.stack().pop();
        const Value old = vm.getRegister(i);
        if (i == 0) {
            // The old c0 goes into the save list of the new one.
            if (x.type() != Value::Type::Cont) {
                vmThrow(ExitCode::TypeCheck);
            }
            vm.c[0] = defineSaved(x.asCont(), 0, old);
            return;
        }
        vm.c[0] = defineSaved(vm.c[0], i, old);
        if (!vm.setRegister(i, x)) {
            vmThrow(ExitCode::TypeCheck);
        }
    });
    REG(SAVE, saveRegister<0>);
    REG(SAVEALT, saveRegister<1>);
    OP(SAVEBOTH) {
        const auto i = unsigned(a.n[0]);
        checkRegister(i);
        const Value v = vm.getRegister(i);
        vm.c[0] = defineSaved(vm.c[0], i, v);
        vm.c[1] = defineSaved(vm.c[1], i, v);
    });
    // c6 and c8..c15 do not exist: with them these codes are no instruction.
    for (const Opcode op : {Opcode::PUSHCTR, Opcode::POPCTR, Opcode::SETCONTCTR, Opcode::SETRETCTR,
                            Opcode::SETALTCTR, Opcode::POPSAVE, Opcode::SAVE, Opcode::SAVEALT, Opcode::SAVEBOTH}) {
        Vm::registerOperandCheck(op, [](const Args &a) { return a.n[0] <= 5 || a.n[0] == 7; });
    }
    REG(PUSHCTRX, pushRegister<true>);
    REG(POPCTRX, popRegister<true>);
    REG(SETCONTCTRX, setContRegister<true>);
    OP(COMPOS) {
        (void)a;
        ContRef next = popCont(vm);
        ContRef c = popCont(vm);
        vm.stack().push(Value(compose0(c, next)));
    });
    OP(COMPOSALT) {
        (void)a;
        ContRef next = popCont(vm);
        ContRef c = popCont(vm);
        vm.stack().push(Value(compose1(c, next)));
    });
    OP(COMPOSBOTH) {
        (void)a;
        ContRef next = popCont(vm);
        ContRef c = popCont(vm);
        vm.stack().push(Value(compose1(compose0(c, next), next)));
    });
    OP(ATEXIT) {
        (void)a;
        ContRef c = popCont(vm);
        vm.c[0] = compose0(c, vm.c[0]);
    });
    OP(ATEXITALT) {
        (void)a;
        ContRef c = popCont(vm);
        vm.c[1] = compose1(c, vm.c[1]);
    });
    OP(SETEXITALT) {
        (void)a;
        ContRef c = popCont(vm);
        vm.c[1] = compose1(compose0(c, vm.c[0]), vm.c[1]);
    });
    OP(THENRET) {
        (void)a;
        ContRef c = popCont(vm);
        vm.stack().push(Value(compose0(c, vm.c[0])));
    });
    OP(THENRETALT) {
        (void)a;
        ContRef c = popCont(vm);
        vm.stack().push(Value(compose0(c, vm.c[1])));
    });
    OP(INVERT) {
        (void)a;
        std::swap(vm.c[0], vm.c[1]);
    });
    OP(SAMEALT) {
        (void)a;
        vm.c[1] = vm.c[0];
    });
    OP(SAMEALTSAVE) { (void)a; sameAltSave(vm); });

    // Calls through the selector in c3.
    REG(CALLDICT, callDict);
    REG(CALLDICT_LONG, callDict);
    OP(JMPDICT) {
        vm.stack().push(Value(a.n[0]));
        vm.jump(vm.c[3]);
    });
    OP(PREPAREDICT) {
        vm.stack().push(Value(a.n[0]));
        vm.stack().push(Value(vm.c[3]));
    });
}

} // namespace quelt::tvm
