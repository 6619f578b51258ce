#pragma once

#include <coroutine>
#include <cstddef>
#include <deque>

namespace quelt::walletcore::transport {

// Many readers or one writer, for coroutines on one thread. Requests are
// granted strictly in arrival order: a read asked for while a write waits
// runs only after that write, so a writer is never starved by a stream of
// readers. A hold is released when its guard is destroyed, however the
// holder's work ended.
//
//     auto hold = co_await lock.read();   // or lock.write()
//
// Waiters are resumed from inside the release that frees them, on the
// releasing coroutine's stack; the lock never resumes one waiter from
// inside another's resumption, so a long queue does not grow the stack.
class AsyncReadWriteLock {
public:
    class Hold {
    public:
        Hold() = default;
        Hold(Hold &&other) noexcept : lock_(other.lock_), write_(other.write_) { other.lock_ = nullptr; }
        Hold &operator=(Hold &&other) noexcept;
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;
        ~Hold() { release(); }

        bool isWrite() const { return write_; }
        bool isHeld() const { return lock_ != nullptr; }
        void release();

    private:
        friend class AsyncReadWriteLock;
        Hold(AsyncReadWriteLock *lock, bool write) : lock_(lock), write_(write) {}
        AsyncReadWriteLock *lock_ = nullptr;
        bool write_ = false;
    };

    class Request {
    public:
        bool await_ready() noexcept;
        void await_suspend(std::coroutine_handle<> handle);
        Hold await_resume() noexcept { return Hold(lock_, write_); }

    private:
        friend class AsyncReadWriteLock;
        Request(AsyncReadWriteLock *lock, bool write) : lock_(lock), write_(write) {}
        AsyncReadWriteLock *lock_;
        bool write_;
    };

    AsyncReadWriteLock() = default;
    AsyncReadWriteLock(const AsyncReadWriteLock &) = delete;
    AsyncReadWriteLock &operator=(const AsyncReadWriteLock &) = delete;

    Request read() { return Request(this, false); }
    Request write() { return Request(this, true); }

    std::size_t readers() const { return readers_; }
    bool writing() const { return writer_; }
    std::size_t waiting() const { return queue_.size(); }

private:
    struct Waiter {
        std::coroutine_handle<> handle;
        bool write;
    };
    bool grantable(bool write) const { return write ? (!writer_ && readers_ == 0) : !writer_; }
    void release(bool write);
    void grantWaiting();

    std::deque<Waiter> queue_;
    std::size_t readers_ = 0;
    bool writer_ = false;
    bool granting_ = false;
};

} // namespace quelt::walletcore::transport
