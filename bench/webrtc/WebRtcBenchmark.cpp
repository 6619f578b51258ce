// Two of the layer's peer connections against a bare webrtcbin pair in the
// same run: 720p30 VP8 + Opus from GStreamer's test sources on loopback.
// For each pair and round: the time from the offer to both sides connected,
// the CPU per side (the process's CPU time over a fixed window, halved: the
// two sides do the same work) and the frames per second received.
//
//   quelt_webrtc_bench [rounds=5] [seconds=8] [encoder threads=1]
//
// Prints one line per round and the medians.
#include <Await.h>
#include <PeerConnection.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <vector>

using namespace quelt::webrtc;
using namespace std::chrono_literals;

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void runEvents(std::chrono::milliseconds interval)
{
    QEventLoop loop;
    QTimer::singleShot(interval, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds deadline)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > deadline.count())
            return false;
        runEvents(10ms);
    }
    return true;
}

struct Figures {
    double connectSeconds = 0;
    double cpuPerSide = 0;
    double fps = 0;
};

// ---------------------------------------------------------------- the layer

Figures layerRound(int seconds, int threads)
{
    MediaSettings settings;
    settings.sources = MediaSourceMode::Test;
    settings.width = 1280;
    settings.height = 720;
    settings.framerate = 30;
    settings.encoderThreads = threads;
    settings.localAddresses = {QStringLiteral("127.0.0.1")};
    const QVariantMap config{{QStringLiteral("sdpSemantics"), QStringLiteral("unified-plan")}};
    PeerConnection a(config, settings);
    PeerConnection b(config, settings);
    QObject::connect(&a, &PeerConnection::iceCandidate, &b, [&b](const IceCandidate &c) { b.addIceCandidate(c); });
    QObject::connect(&b, &PeerConnection::iceCandidate, &a, [&a](const IceCandidate &c) { a.addIceCandidate(c); });

    QElapsedTimer clock;
    clock.start();
    a.addLocalTracks({true, true, {}, {}});
    const SessionDescription offer = quelt::test::await(a.createOffer());
    quelt::test::await(a.setLocalDescription(offer));
    quelt::test::await(b.setRemoteDescription(offer));
    b.addLocalTracks({true, true, {}, {}});
    const SessionDescription answer = quelt::test::await(b.createAnswer());
    quelt::test::await(b.setLocalDescription(answer));
    quelt::test::await(a.setRemoteDescription(answer));
    Figures out;
    if (!waitUntil([&] { return a.connectionState() == PeerConnectionState::Connected &&
                                b.connectionState() == PeerConnectionState::Connected; },
                   60s))
        return out;
    out.connectSeconds = clock.elapsed() / 1000.0;
    runEvents(2s);  // past the first key frames
    const auto framesBefore = quelt::test::await(b.getStats()).videoFramesReceived;
    const double cpuBefore = cpuSeconds();
    QElapsedTimer window;
    window.start();
    runEvents(std::chrono::seconds(seconds));
    const double elapsed = window.elapsed() / 1000.0;
    out.cpuPerSide = (cpuSeconds() - cpuBefore) / elapsed / 2;
    out.fps = double(quelt::test::await(b.getStats()).videoFramesReceived - framesBefore) / elapsed;
    return out;
}

// ------------------------------------------------------- a bare webrtcbin pair

struct BarePeer {
    GstElement *pipeline = nullptr;
    GstElement *webrtc = nullptr;
    BarePeer *other = nullptr;
    std::atomic<std::uint64_t> frames = 0;
};

void bareLinkRemote(GstElement *, GstPad *pad, BarePeer *self)
{
    GstCaps *caps = gst_pad_get_current_caps(pad);
    const gchar *media = gst_structure_get_string(gst_caps_get_structure(caps, 0), "media");
    const bool video = media && g_str_equal(media, "video");
    gst_caps_unref(caps);
    GstElement *bin = gst_parse_bin_from_description(
        video ? "queue ! rtpvp8depay ! vp8dec ! fakesink name=count sync=false" : "queue ! rtpopusdepay ! opusdec ! fakesink",
        TRUE, nullptr);
    gst_bin_add(GST_BIN(self->pipeline), bin);
    gst_element_sync_state_with_parent(bin);
    if (video) {
        GstElement *sink = gst_bin_get_by_name(GST_BIN(bin), "count");
        GstPad *sinkPad = gst_element_get_static_pad(sink, "sink");
        gst_pad_add_probe(
            sinkPad, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad *, GstPadProbeInfo *, gpointer data) -> GstPadProbeReturn {
                static_cast<BarePeer *>(data)->frames++;
                return GST_PAD_PROBE_OK;
            },
            self, nullptr);
        gst_object_unref(sinkPad);
        gst_object_unref(sink);
    }
    GstPad *binSink = gst_element_get_static_pad(bin, "sink");
    gst_pad_link(pad, binSink);
    gst_object_unref(binSink);
}

void bareBuild(BarePeer &peer, int threads)
{
    const std::string description =
        "webrtcbin name=w bundle-policy=max-bundle "
        "videotestsrc is-live=true pattern=ball ! video/x-raw,width=1280,height=720,framerate=30/1 ! videoconvert ! queue ! "
        "vp8enc deadline=1 cpu-used=8 lag-in-frames=0 end-usage=cbr target-bitrate=2000000 threads=" +
        std::to_string(threads) +
        " ! rtpvp8pay pt=97 ! queue ! application/x-rtp,media=video,encoding-name=VP8,payload=97 ! w. "
        "audiotestsrc is-live=true ! audioconvert ! audioresample ! opusenc ! rtpopuspay pt=96 ! queue ! "
        "application/x-rtp,media=audio,encoding-name=OPUS,payload=96 ! w.";
    peer.pipeline = gst_parse_launch(description.c_str(), nullptr);
    peer.webrtc = gst_bin_get_by_name(GST_BIN(peer.pipeline), "w");
    GstObject *ice = nullptr;
    g_object_get(peer.webrtc, "ice-agent", &ice, nullptr);
    gboolean ok = FALSE;
    g_signal_emit_by_name(ice, "add-local-ip-address", "127.0.0.1", &ok);
    gst_object_unref(ice);
    g_signal_connect(peer.webrtc, "on-ice-candidate", G_CALLBACK(+[](GstElement *, guint mline, gchar *candidate, BarePeer *self) {
                         g_signal_emit_by_name(self->other->webrtc, "add-ice-candidate", mline, candidate);
                     }),
                     &peer);
    g_signal_connect(peer.webrtc, "pad-added", G_CALLBACK(bareLinkRemote), &peer);
}

void bareSetDescription(GstElement *webrtc, const char *signal, GstWebRTCSessionDescription *description)
{
    GstPromise *promise = gst_promise_new();
    g_signal_emit_by_name(webrtc, signal, description, promise);
    gst_promise_wait(promise);
    gst_promise_unref(promise);
}

GstWebRTCSessionDescription *bareCreate(GstElement *webrtc, const char *signal, const char *field)
{
    GstPromise *promise = gst_promise_new();
    g_signal_emit_by_name(webrtc, signal, nullptr, promise);
    gst_promise_wait(promise);
    GstWebRTCSessionDescription *description = nullptr;
    gst_structure_get(gst_promise_get_reply(promise), field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
    gst_promise_unref(promise);
    return description;
}

bool bareConnected(GstElement *webrtc)
{
    GstWebRTCPeerConnectionState state;
    g_object_get(webrtc, "connection-state", &state, nullptr);
    return state == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED;
}

Figures bareRound(int seconds, int threads)
{
    BarePeer a, b;
    a.other = &b;
    b.other = &a;
    bareBuild(a, threads);
    bareBuild(b, threads);
    gst_element_set_state(a.pipeline, GST_STATE_PLAYING);
    gst_element_set_state(b.pipeline, GST_STATE_PLAYING);
    QElapsedTimer clock;
    clock.start();
    Figures out;
    GstWebRTCSessionDescription *offer = bareCreate(a.webrtc, "create-offer", "offer");
    if (offer) {
        bareSetDescription(a.webrtc, "set-local-description", offer);
        bareSetDescription(b.webrtc, "set-remote-description", offer);
        gst_webrtc_session_description_free(offer);
        if (GstWebRTCSessionDescription *answer = bareCreate(b.webrtc, "create-answer", "answer")) {
            bareSetDescription(b.webrtc, "set-local-description", answer);
            bareSetDescription(a.webrtc, "set-remote-description", answer);
            gst_webrtc_session_description_free(answer);
            if (waitUntil([&] { return bareConnected(a.webrtc) && bareConnected(b.webrtc); }, 60s)) {
                out.connectSeconds = clock.elapsed() / 1000.0;
                runEvents(2s);
                const auto framesBefore = b.frames.load();
                const double cpuBefore = cpuSeconds();
                QElapsedTimer window;
                window.start();
                runEvents(std::chrono::seconds(seconds));
                const double elapsed = window.elapsed() / 1000.0;
                out.cpuPerSide = (cpuSeconds() - cpuBefore) / elapsed / 2;
                out.fps = double(b.frames.load() - framesBefore) / elapsed;
            }
        }
    }
    for (BarePeer *peer : {&a, &b}) {
        g_signal_handlers_disconnect_by_data(peer->webrtc, peer);
        gst_element_set_state(peer->pipeline, GST_STATE_NULL);
        gst_object_unref(peer->webrtc);
        gst_object_unref(peer->pipeline);
    }
    return out;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    gst_init(nullptr, nullptr);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int seconds = argc > 2 ? std::max(2, atoi(argv[2])) : 8;
    const int threads = argc > 3 ? std::max(1, atoi(argv[3])) : 1;
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("720p30 VP8 + Opus, vp8enc threads=%d, %d rounds of %d s, load %.1f on %d cores\n", threads, rounds, seconds,
                load[0], QThread::idealThreadCount());
    std::vector<double> connect[2], cpu[2], fps[2];
    for (int round = 0; round < rounds; ++round) {
        // Alternating, so that a change of the machine's load hits both.
        for (int which = 0; which < 2; ++which) {
            const Figures f = which == 0 ? bareRound(seconds, threads) : layerRound(seconds, threads);
            std::printf("round %d %-5s connected %.2f s  cpu/side %.2f  fps %.1f\n", round + 1, which == 0 ? "bare" : "layer",
                        f.connectSeconds, f.cpuPerSide, f.fps);
            std::fflush(stdout);
            connect[which].push_back(f.connectSeconds);
            cpu[which].push_back(f.cpuPerSide);
            fps[which].push_back(f.fps);
        }
    }
    for (int which = 0; which < 2; ++which)
        std::printf("median %-5s connected %.2f s  cpu/side %.2f  fps %.1f\n", which == 0 ? "bare" : "layer", median(connect[which]),
                    median(cpu[which]), median(fps[which]));
    std::printf("layer/bare: connect %.2fx  cpu %.2fx\n", median(connect[1]) / std::max(1e-9, median(connect[0])),
                median(cpu[1]) / std::max(1e-9, median(cpu[0])));
    return 0;
}
