#include "MessageWait.h"

namespace quelt::kestrom {

QCoro::Task<MessageOutcome> awaitMessage(std::shared_ptr<walletcore::transport::OneShot<Transaction>> result)
{
    MessageOutcome outcome;
    try {
        outcome.transaction = co_await walletcore::transport::OneShot<Transaction>::wait(std::move(result));
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

} // namespace quelt::kestrom
