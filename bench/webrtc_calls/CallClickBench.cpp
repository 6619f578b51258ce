// A one-to-one video call in the whole signed-in window, drawn by Qt Quick's
// software renderer, on the test homeserver: from the click on "Video call"
// in the direct chat's start popup to the call connected on both sides,
// against a second client of our stack in the same process that answers the
// moment it rings (so no answer delay is in the figure); then the process's
// CPU while the connected call screen shows both pictures, while the call
// goes on behind the chat (nothing drawn), and with no call, in the same
// run. Drawing the two pictures is the first difference; the media of both
// ends is the second, so one end's media is about half of it. 320x240 at 15
// frames a second from GStreamer's test sources (what the program sends with
// test media), on loopback. Budget: the click to connected within 1 s
// (median).
//
//   quelt_call_click_bench [rounds=5] [seconds=5]

#include "CallBench.h"
#include "HttpTransport.h"
#include "MatrixClient.h"
#include "SignedInClient.h"
#include "SignedInRoute.h"
#include "WebRTCManager.h"

#include <Clock.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace quelt;
using namespace quelt::test;
using namespace quelt::test::route;
using namespace std::chrono_literals;

namespace {

webrtc::MediaSettings programMedia()
{
    webrtc::MediaSettings media;
    media.sources = webrtc::MediaSourceMode::Test;
    media.width = 320;
    media.height = 240;
    media.framerate = 15;
    media.localAddresses = {QStringLiteral("127.0.0.1")};
    return media;
}

QQuickItem *shownItem(QmlTestHelper &helper, const QString &name)
{
    return visibleBelow(helper.window()->contentItem(), name);
}

bool hasFrame(QmlTestHelper &helper, const QString &parent, const QString &renderer)
{
    QQuickItem *p = shownItem(helper, parent);
    QQuickItem *r = p ? QmlTestHelper::findBelow(p, renderer) : nullptr;
    return r && r->property("hasFrame").toBool();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

// The process's CPU over a window of `seconds` (cores busy on average).
double cpuOver(int seconds)
{
    const double before = bench::cpuSeconds();
    bench::runEvents(std::chrono::seconds(seconds));
    return (bench::cpuSeconds() - before) / seconds;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The renderer of a machine without a graphics card.
    qputenv("QT_QUICK_BACKEND", "software");
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int seconds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;

    SignedInWindow window;
    window.configure = [](InitializationRepository::Options &options, Matrix &) { options.callMedia = programMedia(); };
    if (!window.open(QStringLiteral("callclick"))) {
        std::fprintf(stderr, "the window did not sign in\n");
        return 1;
    }
    QmlTestHelper &helper = window.helper;
    helper.resizeWindow(QSize(1280, 800));
    auto *client = window.matrix->client();
    matrix::QtHttpTransport transport;
    auto bob = tesths::registerAndSignIn(QStringLiteral("callclickbob"), transport).client;
    const QString direct = bench::run(client->startDirectChat(bob->userId()));
    bench::waitUntil([&] {
        bench::runVoid(bob->oneShotSync());
        return bob->room(direct) != nullptr;
    });
    bench::run(bob->joinRoom(direct));
    if (!bench::waitUntil([&] {
            const auto *room = client->room(direct);
            return room && room->members(QStringLiteral("join")).size() == 2;
        })) {
        std::fprintf(stderr, "the partner did not join\n");
        return 1;
    }
    WebRTCManager bobCalls(programMedia(), Clock::system());
    bobCalls.setClient(bob.get());
    bob->startSync();
    // Bob answers as his device rings.
    QElapsedTimer clock;
    QObject::connect(&bobCalls, &WebRTCManager::newCallChanged, &bobCalls, [&] {
        if (auto call = bobCalls.newCall(); call && call->isRinging())
            matrix::voip::runDetached(call->answer());
    });
    auto ourCalls = window.container.resolveOrNull<WebRTCManager>();
    if (!ourCalls) {
        std::fprintf(stderr, "no call manager in the window\n");
        return 1;
    }
    push(helper, QStringLiteral("user_chat_screen"), {{"roomId", direct}, {"userId", bob->userId()}});
    if (!bench::waitUntil([&] { return shownItem(helper, QStringLiteral("conversationCallButton")) != nullptr; })) {
        std::fprintf(stderr, "no call button\n");
        return 1;
    }
    const double idle = cpuOver(seconds);

    std::vector<double> connect, drawn, behind;
    for (int round = 1; round <= rounds; ++round) {
        if (!helper.click(shownItem(helper, QStringLiteral("conversationCallButton"))) ||
            !bench::waitUntil([&] { return shownItem(helper, QStringLiteral("callStartVideo")) != nullptr; })) {
            std::fprintf(stderr, "no start popup\n");
            return 1;
        }
        QQuickItem *start = shownItem(helper, QStringLiteral("callStartVideo"));
        clock.start();
        helper.click(start);
        const bool connected = bench::waitUntil([&] {
            const auto ours = ourCalls->newCall();
            const auto theirs = bobCalls.newCall();
            return ours && theirs && ours->state() == matrix::voip::CallState::Connected &&
                   theirs->state() == matrix::voip::CallState::Connected;
        }, 30s);
        const double seconds_ = clock.nsecsElapsed() / 1e9;
        if (!connected || !bench::waitUntil([&] {
                return hasFrame(helper, QStringLiteral("callVideoPrimary"), QStringLiteral("callVideoRendererRemote"));
            }, 20s)) {
            std::fprintf(stderr, "round %d: the call did not connect with a picture\n", round);
            return 1;
        }
        const double shownCpu = cpuOver(seconds);
        // Back to the chat: the call goes on in the strip, no picture drawn.
        if (!helper.click(shownItem(helper, QStringLiteral("callScreenBack"))) ||
            !bench::waitUntil([&] { return shownItem(helper, QStringLiteral("callScreenUserVideo")) == nullptr; }, 10s)) {
            std::fprintf(stderr, "round %d: the call screen did not give way to the chat\n", round);
            return 1;
        }
        bench::runEvents(500ms);
        const double behindCpu = cpuOver(seconds);
        std::printf("round %d: click to connected %.3f s; CPU %.2f with the call shown, %.2f behind the chat, "
                    "%.2f without a call\n",
                    round, seconds_, shownCpu, behindCpu, idle);
        std::fflush(stdout);
        connect.push_back(seconds_);
        drawn.push_back(shownCpu);
        behind.push_back(behindCpu);
        bench::runVoid(ourCalls->newCall()->hangup());
        bench::waitUntil([&] { return bobCalls.newCall() && bobCalls.newCall()->isEnded(); }, 10s);
        bench::waitUntil([&] { return shownItem(helper, QStringLiteral("callUserHeader")) == nullptr; }, 10s);
        bench::runEvents(500ms);
    }
    const double connectMedian = median(connect);
    const double drawing = median(drawn) - median(behind);
    const double media = median(behind) - idle;
    std::printf("median: click to connected %.3f s (budget 1 s: %s); CPU with the call shown %.2f, behind the chat "
                "%.2f, without a call %.2f: drawing the pictures %.2f, the media of both ends %.2f, one call in "
                "the program about %.2f\n",
                connectMedian, connectMedian <= 1.0 ? "met" : "not met", median(drawn), median(behind), idle, drawing,
                media, drawing + media / 2);
    bob->dispose();
    return 0;
}
