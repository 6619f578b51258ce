#pragma once

// The one batched update of a repository that counts: a newer update
// cancels the one running and waits until it has finished its group in
// flight (each update checks its `cancelled` flag between groups).

#include <transport/OneShot.h>

#include <QCoroTask>

#include <memory>

namespace quelt::kestrom {

class LatestOperation {
public:
    struct Operation {
        bool cancelled = false;
        std::shared_ptr<walletcore::transport::OneShot<bool>> done = walletcore::transport::OneShot<bool>::make();
    };

    // A new operation, once the one before it has ended. It stands from the
    // start, so a newer call waits for this one's removals as well as for
    // its group in flight. The owner outlives the operations it begins.
    QCoro::Task<std::shared_ptr<Operation>> begin();
    // Ends `operation`, whether it succeeded or failed.
    void finish(const std::shared_ptr<Operation> &operation);
    // Cancels the running operation, if any, and waits for its end.
    QCoro::Task<void> cancelRunning();

private:
    std::shared_ptr<Operation> m_current;
};

} // namespace quelt::kestrom
