#include "GroupedTasks.h"

#include <algorithm>
#include <chrono>
#include <exception>

namespace quelt::kestrom {

QCoro::Task<void> awaitEach(std::vector<QCoro::Task<void>> tasks)
{
    std::exception_ptr firstFailure;
    for (auto &task : tasks) {
        try {
            co_await std::move(task);
        } catch (...) {
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
    }
    if (firstFailure)
        std::rethrow_exception(firstFailure);
}

QCoro::Task<void> runInGroups(std::shared_ptr<LatestOperation::Operation> operation, std::size_t count,
                              int groupSize, std::function<QCoro::Task<void>(std::size_t)> start, Clock &clock)
{
    const std::size_t size = std::size_t(std::max(groupSize, 1));
    for (std::size_t first = 0; first < count; first += size) {
        if (operation->cancelled)
            break;
        std::vector<QCoro::Task<void>> group;
        for (std::size_t i = first; i < std::min(first + size, count); ++i)
            group.push_back(start(i));
        for (auto &task : group)
            co_await std::move(task);
        co_await clock.sleep(std::chrono::milliseconds(0));
    }
}

} // namespace quelt::kestrom
