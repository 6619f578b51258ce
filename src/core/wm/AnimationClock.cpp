#include "AnimationClock.h"

#include <QQmlEngine>

namespace quelt {
namespace {
constexpr const char *kClockProperty = "_quelt_animation_clock";
constexpr const char *kFrameProperty = "_quelt_animation_frame_ms";
} // namespace

void AnimationClock::use(QQmlEngine &engine, Clock *clock, std::chrono::milliseconds frameInterval)
{
    engine.setProperty(kClockProperty, QVariant::fromValue(reinterpret_cast<quintptr>(clock)));
    engine.setProperty(kFrameProperty, qint64(frameInterval.count()));
}

Clock &AnimationClock::of(const QQmlEngine *engine)
{
    if (engine) {
        const QVariant stored = engine->property(kClockProperty);
        if (stored.isValid()) {
            if (auto *clock = reinterpret_cast<Clock *>(stored.value<quintptr>()))
                return *clock;
        }
    }
    return Clock::system();
}

std::chrono::milliseconds AnimationClock::frameIntervalOf(const QQmlEngine *engine)
{
    if (engine) {
        const QVariant stored = engine->property(kFrameProperty);
        if (stored.isValid() && stored.toLongLong() > 0)
            return std::chrono::milliseconds(stored.toLongLong());
    }
    return std::chrono::milliseconds(16);
}

} // namespace quelt
