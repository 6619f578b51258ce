#include "Continuation.h"

#include <memory>
#include <type_traits>

namespace quelt::tvm {

namespace {

// Frees deferred objects one at a time; an object's members that are
// themselves deferred join the list instead of recursing. An object comes
// here by value (moved out of its shared allocation), so the allocation is
// released at once and only the contents wait.
class Graveyard {
public:
    template <typename T>
    void bury(T &&object)
    {
        pending<T>().push_back(std::move(object));
        if (draining_) {
            return;
        }
        draining_ = true;
        while (!continuations_.empty() || !tuples_.empty()) {
            drainOne(continuations_);
            drainOne(tuples_);
        }
        draining_ = false;
    }

private:
    template <typename T>
    std::vector<T> &pending()
    {
        if constexpr (std::is_same_v<T, Continuation>) {
            return continuations_;
        } else {
            return tuples_;
        }
    }

    template <typename T>
    static void drainOne(std::vector<T> &list)
    {
        if (list.empty()) {
            return;
        }
        // Destroyed here, after leaving the list: what it held may be
        // buried meanwhile and is taken by the loop.
        T last = std::move(list.back());
        list.pop_back();
    }

    std::vector<Continuation> continuations_;
    std::vector<Tuple> tuples_;
    bool draining_ = false;
};

Graveyard &graveyard()
{
    thread_local Graveyard instance;
    return instance;
}

bool holdsShared(const Continuation &c)
{
    const SaveList &save = c.cdata.save;
    return c.body || c.after || c.cond || c.cdata.stack || save.c[0] || save.c[1] || save.c[2] || save.c[3] || save.c7;
}

// Makes a continuation or tuple and its count in one allocation; when the
// last handle goes, its contents are handed to the graveyard instead of
// being destroyed in place.
template <typename T>
struct DeferredRelease {
    using value_type = T;
    DeferredRelease() = default;
    template <typename U>
    DeferredRelease(const DeferredRelease<U> &)
    {
    }
    T *allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T *p, std::size_t n) { std::allocator<T>().deallocate(p, n); }
    template <typename U>
    void destroy(U *p)
    {
        using Plain = std::remove_cv_t<U>;
        if constexpr (std::is_same_v<Plain, Continuation>) {
            // Most continuations hold no other continuation or tuple, so
            // freeing them cannot cascade: they go at once.
            if (holdsShared(*p)) {
                graveyard().bury(std::move(*const_cast<Plain *>(p)));
            }
        } else if constexpr (std::is_same_v<Plain, Tuple>) {
            graveyard().bury(std::move(*const_cast<Plain *>(p)));
        }
        p->~U();
    }
    template <typename U>
    bool operator==(const DeferredRelease<U> &) const
    {
        return true;
    }
};

} // namespace

void prepareValueRelease()
{
    (void)graveyard();
}

ContRef makeCont(Continuation cont)
{
    return std::allocate_shared<Continuation>(DeferredRelease<Continuation>(), std::move(cont));
}

TupleRef makeTuple(Tuple items)
{
    return std::allocate_shared<Tuple>(DeferredRelease<Tuple>(), std::move(items));
}

namespace {

ContRef newQuit(int exitCode)
{
    Continuation c;
    c.kind = ContKind::Quit;
    c.exitCode = exitCode;
    return makeCont(std::move(c));
}

} // namespace

ContRef makeQuit(int exitCode)
{
    // Every run starts with these two; a continuation never changes once
    // made, so one of each serves all runs and threads.
    static const ContRef kQuit0 = newQuit(0);
    static const ContRef kQuit1 = newQuit(1);
    if (exitCode == 0) {
        return kQuit0;
    }
    if (exitCode == 1) {
        return kQuit1;
    }
    return newQuit(exitCode);
}

ContRef makeOrdinary(Slice code)
{
    Continuation c;
    c.code = std::move(code);
    return makeCont(std::move(c));
}

} // namespace quelt::tvm
