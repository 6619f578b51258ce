#include "LatestOperation.h"

namespace quelt::kestrom {

using walletcore::transport::OneShot;

QCoro::Task<std::shared_ptr<LatestOperation::Operation>> LatestOperation::begin()
{
    const std::shared_ptr<Operation> previous = m_current;
    auto operation = std::make_shared<Operation>();
    m_current = operation;
    if (previous) {
        previous->cancelled = true;
        co_await OneShot<bool>::wait(previous->done);
    }
    co_return operation;
}

void LatestOperation::finish(const std::shared_ptr<Operation> &operation)
{
    operation->done->complete(true);
    if (m_current == operation)
        m_current.reset();
}

QCoro::Task<void> LatestOperation::cancelRunning()
{
    if (const std::shared_ptr<Operation> running = m_current) {
        running->cancelled = true;
        co_await OneShot<bool>::wait(running->done);
        if (m_current == running)
            m_current.reset();
    }
}

} // namespace quelt::kestrom
