// Invite to connected between two of our accounts on a homeserver (the test
// homeserver in-process, or QUELT_TEST_HOMESERVER), against two of the
// WebRTC layer's connections that exchange their descriptions directly, in
// the same run: 720p30 VP8 + Opus from GStreamer's test sources on loopback.
// Per round and pair: the time to both sides connected and the CPU per side
// over a fixed window (the process's CPU time, halved).
//
//   quelt_call_connect_bench [rounds=10] [seconds=5]
#include "WebRTCManager.h"
#include "CallBench.h"

#include "HomeserverEnv.h"

#include <Clock.h>
#include <HttpTransport.h>
#include <MatrixClient.h>
#include <PeerConnection.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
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
using namespace std::chrono_literals;

namespace {


struct Figures {
    double connectSeconds = -1;
    double cpuPerSide = 0;
};

double cpuWindow(int seconds)
{
    const double before = cpuSeconds();
    runEvents(std::chrono::seconds(seconds));
    return (cpuSeconds() - before) / seconds / 2;
}

Figures layerPair(int seconds)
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
    QElapsedTimer timer;
    timer.start();
    a.addLocalTracks({true, true, {}, {}});
    b.addLocalTracks({true, true, {}, {}});
    auto offer = run(a.createOffer());
    runVoid(a.setLocalDescription(offer));
    runVoid(b.setRemoteDescription(offer));
    auto answer = run(b.createAnswer());
    runVoid(b.setLocalDescription(answer));
    runVoid(a.setRemoteDescription(answer));
    Figures figures;
    if (waitUntil([&] {
            return a.connectionState() == webrtc::PeerConnectionState::Connected &&
                   b.connectionState() == webrtc::PeerConnectionState::Connected;
        }))
        figures.connectSeconds = timer.nsecsElapsed() / 1e9;
    figures.cpuPerSide = cpuWindow(seconds);
    a.close();
    b.close();
    return figures;
}

struct Account {
    std::unique_ptr<matrix::MatrixClient> client;
};

std::unique_ptr<matrix::MatrixClient> signIn(matrix::IHttpTransport &transport, const QString &prefix)
{
    const auto user = tesths::HomeserverEnv::instance().registerUser(prefix);
    matrix::MatrixClientConfig config;
    config.clientName = prefix;
    auto client = std::make_unique<matrix::MatrixClient>(config, transport, Clock::system());
    client->setHomeserver(tesths::HomeserverEnv::instance().baseUrl());
    run(client->loginWithPassword(user.userId.section(':', 0, 0).mid(1), user.password, prefix));
    return client;
}

Figures matrixCall(matrix::MatrixClient &alice, matrix::MatrixClient &bob, const QString &roomId, int seconds)
{
    WebRTCManager aliceCalls(WebRTCManager::webRtcPeers(hdMedia()), Clock::system());
    WebRTCManager bobCalls(WebRTCManager::webRtcPeers(hdMedia()), Clock::system());
    aliceCalls.setClient(&alice);
    bobCalls.setClient(&bob);
    // The callee answers as soon as it rings.
    QObject::connect(&bobCalls, &WebRTCManager::newCallChanged, &bobCalls, [&bobCalls] {
        if (auto call = bobCalls.newCall(); call && call->isRinging())
            matrix::voip::runDetached(call->answer());
    });
    QElapsedTimer timer;
    timer.start();
    const auto call = run(aliceCalls.inviteToCall(roomId, matrix::voip::CallType::Video, bob.userId()));
    Figures figures;
    if (call && waitUntil([&] {
            return call->state() == matrix::voip::CallState::Connected && bobCalls.newCall() &&
                   bobCalls.newCall()->state() == matrix::voip::CallState::Connected;
        }))
        figures.connectSeconds = timer.nsecsElapsed() / 1e9;
    figures.cpuPerSide = cpuWindow(seconds);
    if (call)
        runVoid(call->hangup());
    waitUntil([&] { return bobCalls.newCall() && bobCalls.newCall()->isEnded(); }, 10s);
    return figures;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const int seconds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;

    matrix::QtHttpTransport transport;
    auto alice = signIn(transport, QStringLiteral("benchalice"));
    auto bob = signIn(transport, QStringLiteral("benchbob"));
    matrix::CreateRoomRequest create;
    create.preset = QStringLiteral("private_chat");
    create.invite = {bob->userId()};
    const QString roomId = run(alice->createRoom(create));
    runVoid(bob->oneShotSync());
    run(bob->joinRoom(roomId));
    runVoid(alice->oneShotSync());
    alice->startSync();
    bob->startSync();
    waitUntil([&] {
        const auto *room = alice->room(roomId);
        return room && room->member(bob->userId()) && room->member(bob->userId())->membership == "join";
    });

    std::vector<double> pairConnect, pairCpu, callConnect, callCpu;
    for (int round = 1; round <= rounds; ++round) {
        const Figures pair = layerPair(seconds);
        const Figures call = matrixCall(*alice, *bob, roomId, seconds);
        std::printf("round %d: layer pair %.3f s, %.2f CPU/side; Matrix call %.3f s, %.2f CPU/side\n", round,
                    pair.connectSeconds, pair.cpuPerSide, call.connectSeconds, call.cpuPerSide);
        std::fflush(stdout);
        pairConnect.push_back(pair.connectSeconds);
        pairCpu.push_back(pair.cpuPerSide);
        callConnect.push_back(call.connectSeconds);
        callCpu.push_back(call.cpuPerSide);
    }
    std::printf("median: layer pair %.3f s, %.2f CPU/side; Matrix call %.3f s (+%.3f s), %.2f CPU/side (%.2fx)\n",
                median(pairConnect), median(pairCpu), median(callConnect), median(callConnect) - median(pairConnect),
                median(callCpu), median(callCpu) / std::max(0.01, median(pairCpu)));
    alice->dispose();
    bob->dispose();
    return 0;
}
