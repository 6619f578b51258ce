#include "Continuation.h"

#include <functional>

namespace quelt::tvm {

namespace {

// Frees deferred objects one at a time; an object's members that are
// themselves deferred join the list instead of recursing.
class Graveyard {
public:
    template <typename T>
    void bury(const T *object)
    {
        pending_.push_back([object] { delete object; });
        if (draining_) {
            return;
        }
        draining_ = true;
        while (!pending_.empty()) {
            auto next = std::move(pending_.back());
            pending_.pop_back();
            next();
        }
        draining_ = false;
    }

private:
    std::vector<std::function<void()>> pending_;
    bool draining_ = false;
};

Graveyard &graveyard()
{
    thread_local Graveyard instance;
    return instance;
}

} // namespace

void prepareValueRelease()
{
    (void)graveyard();
}

ContRef makeCont(Continuation cont)
{
    return ContRef(new Continuation(std::move(cont)), [](const Continuation *c) { graveyard().bury(c); });
}

TupleRef makeTuple(Tuple items)
{
    return TupleRef(new Tuple(std::move(items)), [](const Tuple *t) { graveyard().bury(t); });
}

ContRef makeQuit(int exitCode)
{
    Continuation c;
    c.kind = ContKind::Quit;
    c.exitCode = exitCode;
    return makeCont(std::move(c));
}

ContRef makeOrdinary(Slice code)
{
    Continuation c;
    c.code = std::move(code);
    return makeCont(std::move(c));
}

} // namespace quelt::tvm
