// Group calls over the mesh at 720p30 (VP8 + Opus from GStreamer's test
// sources, loopback): 2, 3 and 4 member devices of our stack in one process,
// each with its own WebRTCManager and peer connections, their member state
// and to-device call events passed in memory. Next to them, in the same run,
// the one-to-one figure: two of the WebRTC layer's connections. Per round:
// the CPU per member (process CPU over the window, divided by the members)
// and the frame rate each tile receives (frames decoded over the window).
//
//   quelt_group_call_bench [rounds=5] [seconds=5]
#include "WebRTCManager.h"
#include "CallBench.h"
#include "WebRtcCallPeer.h"

#include "GroupCallTestSupport.h"

#include <Clock.h>
#include <PeerConnection.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace quelt;
using namespace quelt::bench;
using namespace quelt::matrix::voip;
using namespace quelt::matrix::voip::test;
using namespace std::chrono_literals;

namespace {


QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

struct Figures {
    bool connected = false;
    double cpuPerMember = 0;
    double lowestFps = 0;
    double medianFps = 0;
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Figures oneToOne(int seconds)
{
    const QVariantMap config{{QStringLiteral("sdpSemantics"), QStringLiteral("unified-plan")}};
    webrtc::PeerConnection a(config, hdMedia());
    webrtc::PeerConnection b(config, hdMedia());
    QObject::connect(&a, &webrtc::PeerConnection::iceCandidate, &b, [&b](const webrtc::IceCandidate &c) {
        try {
            b.addIceCandidate(c);
        } catch (...) {
        }
    });
    QObject::connect(&b, &webrtc::PeerConnection::iceCandidate, &a, [&a](const webrtc::IceCandidate &c) {
        try {
            a.addIceCandidate(c);
        } catch (...) {
        }
    });
    a.addLocalTracks({true, true, {}, {}});
    b.addLocalTracks({true, true, {}, {}});
    auto offer = run(a.createOffer());
    runVoid(a.setLocalDescription(offer));
    runVoid(b.setRemoteDescription(offer));
    auto answer = run(b.createAnswer());
    runVoid(b.setLocalDescription(answer));
    runVoid(a.setRemoteDescription(answer));
    Figures figures;
    figures.connected = waitUntil([&] {
        return a.connectionState() == webrtc::PeerConnectionState::Connected &&
               b.connectionState() == webrtc::PeerConnectionState::Connected &&
               run(a.getStats()).videoFramesReceived > 0 && run(b.getStats()).videoFramesReceived > 0;
    });
    // Past the start: the window sees the steady state.
    runEvents(1s);
    const quint64 aBefore = run(a.getStats()).videoFramesReceived;
    const quint64 bBefore = run(b.getStats()).videoFramesReceived;
    const double before = cpuSeconds();
    runEvents(std::chrono::seconds(seconds));
    figures.cpuPerMember = (cpuSeconds() - before) / seconds / 2;
    const double aFps = double(run(a.getStats()).videoFramesReceived - aBefore) / seconds;
    const double bFps = double(run(b.getStats()).videoFramesReceived - bBefore) / seconds;
    figures.lowestFps = std::min(aFps, bFps);
    figures.medianFps = (aFps + bFps) / 2;
    a.close();
    b.close();
    return figures;
}

webrtc::PeerConnection *connectionOf(const std::shared_ptr<CallSession> &session)
{
    auto *peer = session ? qobject_cast<WebRtcCallPeer *>(session->peer()) : nullptr;
    return peer ? peer->connection() : nullptr;
}

// One member device: our call manager over the in-memory room.
struct Member {
    Member(const QString &userId, const QString &deviceId, GroupWorld &world)
        : manager(WebRTCManager::webRtcPeers(hdMedia()), Clock::system())
    {
        auto owned = std::make_unique<GroupSignalling>(userId, deviceId, world);
        signalling = owned.get();
        manager.useSignalling(std::move(owned));
    }
    WebRTCManager manager;
    GroupSignalling *signalling = nullptr;
    std::shared_ptr<GroupCall> call;
};

// Hands every device the state changes and the to-device messages, as the
// homeserver's syncs would.
void deliver(GroupWorld &world, const std::vector<std::unique_ptr<Member>> &members, bool stateChanged)
{
    if (stateChanged) {
        for (const auto &member : members)
            member->signalling->deliverStateChange();
    }
    for (int guard = 0; guard < 10000 && !world.outbox.isEmpty(); ++guard) {
        const ToDeviceSent next = world.outbox.takeFirst();
        for (const auto &member : members) {
            if (member->signalling->ownUserId() == next.toUser && member->signalling->ownDeviceId() == next.toDevice)
                member->signalling->deliver(ToDeviceCall{next.fromUser, next.fromDevice, next.type, next.content});
        }
    }
}

Figures group(int count, int seconds)
{
    GroupWorld world(Clock::system());
    world.roomId = QStringLiteral("!bench:x");
    std::vector<std::unique_ptr<Member>> members;
    for (int i = 0; i < count; ++i) {
        const QString user = QStringLiteral("@m%1:x").arg(i);
        world.members.append(user);
        members.push_back(std::make_unique<Member>(user, QStringLiteral("D%1").arg(i), world));
    }
    const QString callId = world.roomId + QStringLiteral("_bench");
    int stateSends = world.stateSends;
    QTimer pump;
    QObject::connect(&pump, &QTimer::timeout, [&] {
        const bool changed = world.stateSends != stateSends;
        stateSends = world.stateSends;
        deliver(world, members, changed);
    });
    pump.start(2);
    for (auto &member : members) {
        member->call = run(member->manager.startGroupCall(world.roomId, callId));
        runVoid(member->call->enter());
    }
    const auto everySession = [&](const std::function<bool(const std::shared_ptr<CallSession> &)> &holds) {
        for (const auto &member : members) {
            const auto sessions = member->call->sessions();
            if (sessions.size() != count - 1)
                return false;
            for (const auto &session : sessions) {
                if (!holds(session))
                    return false;
            }
        }
        return true;
    };
    Figures figures;
    figures.connected = waitUntil([&] {
        return everySession([](const std::shared_ptr<CallSession> &session) {
            auto *connection = connectionOf(session);
            return session->state() == CallState::Connected && connection &&
                   run(connection->getStats()).videoFramesReceived > 0;
        });
    });
    if (figures.connected) {
        runEvents(1s);
        std::vector<std::pair<webrtc::PeerConnection *, quint64>> tiles;
        for (const auto &member : members) {
            for (const auto &session : member->call->sessions()) {
                auto *connection = connectionOf(session);
                tiles.emplace_back(connection, run(connection->getStats()).videoFramesReceived);
            }
        }
        const double before = cpuSeconds();
        runEvents(std::chrono::seconds(seconds));
        figures.cpuPerMember = (cpuSeconds() - before) / seconds / count;
        std::vector<double> fps;
        for (const auto &[connection, start] : tiles)
            fps.push_back(double(run(connection->getStats()).videoFramesReceived - start) / seconds);
        figures.lowestFps = *std::min_element(fps.begin(), fps.end());
        figures.medianFps = median(fps);
    }
    for (auto &member : members)
        runVoid(member->call->leave());
    pump.stop();
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int seconds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    // A warm-up pair: GStreamer's start-up is not in any round.
    oneToOne(1);
    std::vector<double> pairCpu, pairFps;
    std::vector<std::vector<double>> groupCpu(3), groupLowFps(3), groupFps(3);
    std::printf("load before: %s\n", qPrintable(loadAverage()));
    for (int round = 0; round < rounds; ++round) {
        const Figures pair = oneToOne(seconds);
        pairCpu.push_back(pair.cpuPerMember);
        pairFps.push_back(pair.lowestFps);
        std::printf("round %d  one-to-one: CPU per side %.3f, fps %.1f\n", round + 1, pair.cpuPerMember,
                    pair.lowestFps);
        for (int n = 2; n <= 4; ++n) {
            const Figures figures = group(n, seconds);
            if (!figures.connected) {
                std::printf("round %d  %d members: not every pair connected\n", round + 1, n);
                return 1;
            }
            groupCpu[n - 2].push_back(figures.cpuPerMember);
            groupLowFps[n - 2].push_back(figures.lowestFps);
            groupFps[n - 2].push_back(figures.medianFps);
            std::printf("round %d  %d members: CPU per member %.3f, fps per tile lowest %.1f median %.1f\n", round + 1,
                        n, figures.cpuPerMember, figures.lowestFps, figures.medianFps);
        }
    }
    std::printf("load after: %s\n", qPrintable(loadAverage()));
    const double one = median(pairCpu);
    std::printf("\nmedians of %d rounds of %d s\n", rounds, seconds);
    std::printf("one-to-one pair: CPU per side %.3f, fps %.1f\n", one, median(pairFps));
    for (int n = 2; n <= 4; ++n) {
        const double cpu = median(groupCpu[n - 2]);
        const double bound = (n - 1) * one * 1.2;
        std::printf("%d members: CPU per member %.3f (%.2fx of (N-1) one-to-one; bound %.3f: %s), "
                    "fps per tile lowest %.1f median %.1f (%s)\n",
                    n, cpu, cpu / ((n - 1) * one), bound, cpu <= bound ? "within" : "over",
                    median(groupLowFps[n - 2]), median(groupFps[n - 2]),
                    median(groupLowFps[n - 2]) >= 24 ? "at least 24" : "below 24");
    }
    return 0;
}
