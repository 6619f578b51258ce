#pragma once

// How the repositories run many subscriptions or removals: all at once, or
// in groups that a newer update can cut short.

#include "LatestOperation.h"

#include <Clock.h>

#include <QCoroTask>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace quelt::kestrom {

// Awaits every task (they are already running), then throws the first
// failure, if any.
QCoro::Task<void> awaitEach(std::vector<QCoro::Task<void>> tasks);

// Runs `start(i)` for i below `count` in groups of `groupSize` (at least
// one): a group's tasks run at once, and the next group starts a turn of
// the event loop after the last one ended. Stops before a group once
// `operation` is cancelled.
QCoro::Task<void> runInGroups(std::shared_ptr<LatestOperation::Operation> operation, std::size_t count,
                              int groupSize, std::function<QCoro::Task<void>(std::size_t)> start, Clock &clock);

} // namespace quelt::kestrom
