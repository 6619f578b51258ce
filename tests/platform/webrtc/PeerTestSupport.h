#pragma once

#include <Await.h>
#include <PeerConnection.h>
#include <SdpReader.h>

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace quelt::webrtc::test {

using namespace std::chrono_literals;
using quelt::test::await;

// Small pictures keep the media tests light on a loaded machine; every
// packet stays on the loopback interface.
inline MediaSettings testSettings()
{
    MediaSettings settings;
    settings.sources = MediaSourceMode::Test;
    settings.width = 320;
    settings.height = 240;
    settings.framerate = 15;
    settings.localAddresses = {QStringLiteral("127.0.0.1")};
    return settings;
}

inline QVariantMap testConfiguration()
{
    return {{QStringLiteral("iceServers"), QVariantList{}}, {QStringLiteral("sdpSemantics"), QStringLiteral("unified-plan")}};
}

// Lets events run for `interval`, then returns.
inline void runEventsFor(std::chrono::milliseconds interval)
{
    QEventLoop loop;
    QTimer::singleShot(interval, &loop, &QEventLoop::quit);
    loop.exec();
}

// Reads the stats until `condition` holds or the deadline passes; returns
// the last stats read. The deadline is generous for a loaded machine and
// ends as soon as the condition holds.
inline RtcStats statsWhen(PeerConnection &pc, const std::function<bool(const RtcStats &)> &condition,
                          std::chrono::milliseconds deadline = 60s)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    RtcStats stats;
    for (;;) {
        stats = await(pc.getStats());
        if (condition(stats) || std::chrono::steady_clock::now() >= end)
            return stats;
        runEventsFor(100ms);
    }
}

inline bool waitForState(PeerConnection &pc, PeerConnectionState state, std::chrono::milliseconds deadline = 60s)
{
    if (pc.connectionState() == state)
        return true;
    QEventLoop loop;
    QObject::connect(&pc, &PeerConnection::connectionStateChanged, &loop, [&](PeerConnectionState now) {
        if (now == state)
            loop.quit();
    });
    QTimer::singleShot(deadline, &loop, &QEventLoop::quit);
    loop.exec();
    return pc.connectionState() == state;
}

inline QString ufragOf(const std::optional<SessionDescription> &description)
{
    return description ? SdpReader::read(description->sdp).firstIceUfrag() : QString();
}

} // namespace quelt::webrtc::test
