#include "AsyncReadWriteLock.h"

#include <vector>

namespace quelt::walletcore::transport {

AsyncReadWriteLock::Hold &AsyncReadWriteLock::Hold::operator=(Hold &&other) noexcept
{
    if (this != &other) {
        release();
        lock_ = other.lock_;
        write_ = other.write_;
        other.lock_ = nullptr;
    }
    return *this;
}

void AsyncReadWriteLock::Hold::release()
{
    if (AsyncReadWriteLock *lock = lock_) {
        lock_ = nullptr;
        lock->release(write_);
    }
}

bool AsyncReadWriteLock::Request::await_ready() noexcept
{
    // Only an empty queue lets a request in at once: anything waiting came
    // first.
    if (!lock_->queue_.empty() || !lock_->grantable(write_))
        return false;
    if (write_)
        lock_->writer_ = true;
    else
        ++lock_->readers_;
    return true;
}

void AsyncReadWriteLock::Request::await_suspend(std::coroutine_handle<> handle)
{
    lock_->queue_.push_back({handle, write_});
}

void AsyncReadWriteLock::release(bool write)
{
    if (write)
        writer_ = false;
    else if (readers_ > 0)
        --readers_;
    grantWaiting();
}

void AsyncReadWriteLock::grantWaiting()
{
    // A resumed waiter may release (and so call back in here) before it
    // next suspends; the outer loop then picks up whatever became free.
    if (granting_)
        return;
    granting_ = true;
    std::vector<std::coroutine_handle<>> ready;
    for (;;) {
        ready.clear();
        while (!queue_.empty() && grantable(queue_.front().write)) {
            const Waiter waiter = queue_.front();
            queue_.pop_front();
            if (waiter.write)
                writer_ = true;
            else
                ++readers_;
            ready.push_back(waiter.handle);
        }
        if (ready.empty())
            break;
        for (const auto handle : ready)
            handle.resume();
    }
    granting_ = false;
}

} // namespace quelt::walletcore::transport
