#pragma once

// What the call benchmarks share: the process's CPU time, running the event
// loop until a condition holds, awaiting a task from plain code, and the
// 720p test media every member sends.

#include <WebRtcTypes.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <sys/resource.h>

#include <chrono>
#include <functional>
#include <optional>

namespace quelt::bench {

using namespace std::chrono_literals;

inline double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

inline void runEvents(std::chrono::milliseconds interval)
{
    QEventLoop loop;
    QTimer::singleShot(interval, &loop, &QEventLoop::quit);
    loop.exec();
}

inline bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds deadline = 60s)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > deadline.count())
            return false;
        runEvents(5ms);
    }
    return true;
}

template <typename T>
T run(QCoro::Task<T> task)
{
    std::optional<T> result;
    bool done = false;
    [](QCoro::Task<T> t, std::optional<T> &into, bool &finished) -> QCoro::Task<> {
        into = co_await std::move(t);
        finished = true;
    }(std::move(task), result, done);
    waitUntil([&] { return done; });
    return std::move(*result);
}

inline void runVoid(QCoro::Task<> task)
{
    bool done = false;
    [](QCoro::Task<> t, bool &finished) -> QCoro::Task<> {
        co_await std::move(t);
        finished = true;
    }(std::move(task), done);
    waitUntil([&] { return done; });
}

inline webrtc::MediaSettings hdMedia()
{
    webrtc::MediaSettings settings;
    settings.sources = webrtc::MediaSourceMode::Test;
    settings.width = 1280;
    settings.height = 720;
    settings.framerate = 30;
    settings.localAddresses = {QStringLiteral("127.0.0.1")};
    return settings;
}

} // namespace quelt::bench
