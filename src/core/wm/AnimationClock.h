#pragma once

#include <Clock.h>

#include <chrono>

class QQmlEngine;

namespace quelt {

// The clock that drives route transitions and timed notices of one QML
// engine. Production engines use the system clock; tests hand a FakeClock to
// the engine before it loads anything, so every transition and lifetime
// moves only when the test advances time.
class AnimationClock {
public:
    static void use(QQmlEngine &engine, Clock *clock,
                    std::chrono::milliseconds frameInterval = std::chrono::milliseconds(16));
    static Clock &of(const QQmlEngine *engine);
    static std::chrono::milliseconds frameIntervalOf(const QQmlEngine *engine);
};

} // namespace quelt
