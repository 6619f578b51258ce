#include "PeerConnection.h"

#include "GstRuntime.h"

#include <QFuture>
#include <QLoggingCategory>
#include <QPromise>
#include <QRandomGenerator>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>

namespace quelt::webrtc {

namespace {

Q_LOGGING_CATEGORY(lcWebRtc, "quelt.webrtc", QtWarningMsg)

using namespace std::chrono_literals;

// webrtcbin answers within milliseconds; this only ends a wait that would
// otherwise never end.
constexpr auto kOperationTimeout = 15s;
// How long an ended call waits for the TURN servers to confirm that its
// relays are released; a server that answers does so in a round trip.
constexpr guint kRelayReleaseTimeoutMs = 2000;

const QStringList &requiredElements()
{
    static const QStringList names{
        QStringLiteral("webrtcbin"),    QStringLiteral("nicesrc"),       QStringLiteral("dtlssrtpenc"),
        QStringLiteral("opusenc"),      QStringLiteral("opusdec"),       QStringLiteral("rtpopuspay"),
        QStringLiteral("rtpopusdepay"), QStringLiteral("vp8enc"),        QStringLiteral("vp8dec"),
        QStringLiteral("rtpvp8pay"),    QStringLiteral("rtpvp8depay"),   QStringLiteral("webrtcdsp"),
        QStringLiteral("webrtcechoprobe"), QStringLiteral("appsink"),    QStringLiteral("audiotestsrc"),
        QStringLiteral("videotestsrc"), QStringLiteral("valve"),         QStringLiteral("volume"),
        QStringLiteral("queue"),        QStringLiteral("capsfilter"),    QStringLiteral("audioconvert"),
        QStringLiteral("audioresample"), QStringLiteral("videoconvert"), QStringLiteral("videoscale"),
        QStringLiteral("videorate"),    QStringLiteral("fakesink"),      QStringLiteral("tee"),
    };
    return names;
}

const QStringList &systemElements()
{
    static const QStringList names{QStringLiteral("pulsesrc"), QStringLiteral("pulsesink"), QStringLiteral("v4l2src")};
    return names;
}

GstElement *make(const char *factory, const char *name = nullptr)
{
    GstElement *element = gst_element_factory_make(factory, name);
    if (!element)
        throw WebRtcError(WebRtcErrorKind::MissingPlugin,
                          QStringLiteral("the GStreamer element %1 is not installed").arg(QLatin1String(factory)));
    return element;
}

GstCaps *capsFrom(const QString &text)
{
    return gst_caps_from_string(text.toUtf8().constData());
}

QString randomIceChars(int length)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+/";
    QString out;
    out.reserve(length);
    for (int i = 0; i < length; ++i)
        out.append(QLatin1Char(alphabet[QRandomGenerator::system()->bounded(64)]));
    return out;
}

PeerConnectionState toState(GstWebRTCPeerConnectionState s)
{
    switch (s) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_NEW: return PeerConnectionState::New;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING: return PeerConnectionState::Connecting;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED: return PeerConnectionState::Connected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED: return PeerConnectionState::Disconnected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED: return PeerConnectionState::Failed;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED: return PeerConnectionState::Closed;
    }
    return PeerConnectionState::New;
}

IceConnectionState toIceState(GstWebRTCICEConnectionState s)
{
    switch (s) {
    case GST_WEBRTC_ICE_CONNECTION_STATE_NEW: return IceConnectionState::New;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING: return IceConnectionState::Checking;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED: return IceConnectionState::Connected;
    case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED: return IceConnectionState::Completed;
    case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED: return IceConnectionState::Failed;
    case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED: return IceConnectionState::Disconnected;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED: return IceConnectionState::Closed;
    }
    return IceConnectionState::New;
}

IceGatheringState toGatheringState(GstWebRTCICEGatheringState s)
{
    switch (s) {
    case GST_WEBRTC_ICE_GATHERING_STATE_NEW: return IceGatheringState::New;
    case GST_WEBRTC_ICE_GATHERING_STATE_GATHERING: return IceGatheringState::Gathering;
    case GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE: return IceGatheringState::Complete;
    }
    return IceGatheringState::New;
}

// Hands work from GStreamer's threads to the connection's thread. The
// connection clears `target` under the lock before it goes, so nothing is
// posted to it afterwards; what was posted before is dropped with it.
struct Relay {
    std::mutex lock;
    PeerConnection *target = nullptr;

    void post(std::function<void()> work)
    {
        std::lock_guard guard(lock);
        if (target)
            QMetaObject::invokeMethod(target, std::move(work), Qt::QueuedConnection);
    }
};

// What a promise's reply is turned into on GStreamer's thread.
struct PromiseReply {
    bool ok = false;
    QString error;
    std::optional<SessionDescription> description;
    RtcStats stats;
};

struct PromiseCall {
    std::shared_ptr<Relay> relay;
    std::function<PromiseReply(const GstStructure *)> read;
    std::function<void(PromiseReply)> done;  // runs on the connection's thread
};

void onPromise(GstPromise *promise, gpointer data)
{
    auto *call = static_cast<PromiseCall *>(data);
    PromiseReply reply;
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
        reply.error = QStringLiteral("webrtcbin did not answer");
    } else {
        const GstStructure *structure = gst_promise_get_reply(promise);
        GError *error = nullptr;
        if (structure && gst_structure_has_field(structure, "error")) {
            gst_structure_get(structure, "error", G_TYPE_ERROR, &error, nullptr);
            // webrtcbin's messages name states and m-lines, never SDP text.
            reply.error = error ? QString::fromUtf8(error->message) : QStringLiteral("webrtcbin refused");
            g_clear_error(&error);
        } else {
            reply = call->read ? call->read(structure) : PromiseReply{true, {}, {}, {}};
        }
    }
    call->relay->post([done = call->done, reply] { done(reply); });
}

GstPromise *makePromise(std::shared_ptr<Relay> relay, std::function<PromiseReply(const GstStructure *)> read,
                        std::function<void(PromiseReply)> done)
{
    auto *call = new PromiseCall{std::move(relay), std::move(read), std::move(done)};
    return gst_promise_new_with_change_func(onPromise, call, [](gpointer p) { delete static_cast<PromiseCall *>(p); });
}

PromiseReply readDescription(const GstStructure *reply, const char *field)
{
    PromiseReply out;
    GstWebRTCSessionDescription *description = nullptr;
    if (reply && gst_structure_has_field_typed(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION))
        gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
    if (!description || !description->sdp) {
        // Seen from webrtcbin 1.22 now and then: a reply with nothing in it.
        out.error = QStringLiteral("webrtcbin replied without a description");
        if (description)
            gst_webrtc_session_description_free(description);
        return out;
    }
    gchar *text = gst_sdp_message_as_text(description->sdp);
    out.ok = true;
    out.description = SessionDescription{description->type == GST_WEBRTC_SDP_TYPE_ANSWER ? SdpType::Answer : SdpType::Offer,
                                         QString::fromUtf8(text)};
    g_free(text);
    gst_webrtc_session_description_free(description);
    if (out.description->sdp.isEmpty()) {
        out.ok = false;
        out.error = QStringLiteral("webrtcbin replied with an empty description");
    }
    return out;
}

PromiseReply readStats(const GstStructure *reply)
{
    PromiseReply out;
    out.ok = true;
    if (!reply)
        return out;
    gst_structure_foreach(
        reply,
        [](GQuark, const GValue *value, gpointer data) -> gboolean {
            auto *stats = static_cast<RtcStats *>(data);
            if (!GST_VALUE_HOLDS_STRUCTURE(value))
                return TRUE;
            const GstStructure *entry = gst_value_get_structure(value);
            GstWebRTCStatsType type;
            if (!gst_structure_get(entry, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr))
                return TRUE;
            guint64 count = 0;
            if (type == GST_WEBRTC_STATS_INBOUND_RTP && gst_structure_get_uint64(entry, "packets-received", &count))
                stats->packetsReceived += count;
            if (type == GST_WEBRTC_STATS_OUTBOUND_RTP && gst_structure_get_uint64(entry, "packets-sent", &count))
                stats->packetsSent += count;
            return TRUE;
        },
        &out.stats);
    return out;
}

// webrtcbin 1.22 asks each receive branch for its caps whenever it writes a
// later description (a renegotiation, an ICE restart); the answer that comes
// back through the depayloader and decoder is now and then empty while media
// flows, and webrtcbin then refuses to write the description ("Caps
// negotiation on pad src_N failed"). The branch takes any stream of its
// codec, so its entry answers the question itself with what was asked for,
// limited to that codec.
void answerCapsQueries(GstElement *entry, const char *codecCaps)
{
    GstPad *pad = gst_element_get_static_pad(entry, "sink");
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM,
        [](GstPad *, GstPadProbeInfo *info, gpointer data) -> GstPadProbeReturn {
            GstQuery *query = GST_PAD_PROBE_INFO_QUERY(info);
            if (GST_QUERY_TYPE(query) != GST_QUERY_CAPS)
                return GST_PAD_PROBE_OK;
            GstCaps *filter = nullptr;
            gst_query_parse_caps(query, &filter);
            GstCaps *codec = gst_caps_from_string(static_cast<const char *>(data));
            GstCaps *result = filter ? gst_caps_intersect(codec, filter) : gst_caps_ref(codec);
            // webrtcbin 1.22 can hand a stream that arrives before the
            // answer is applied to the other kind's pad (a video stream on
            // the audio transceiver's pad); the branch linked there by its
            // caps then refuses that transceiver's codec, and every later
            // offer fails with "Caps negotiation on pad src_N failed". The
            // query only shapes the description; the branch's own caps come
            // with the stream.
            if (filter && gst_caps_is_empty(result)) {
                gst_caps_unref(result);
                result = gst_caps_ref(filter);
            }
            gst_query_set_caps_result(query, result);
            gst_caps_unref(result);
            gst_caps_unref(codec);
            return GST_PAD_PROBE_HANDLED;
        },
        g_strdup(codecCaps), g_free);
    gst_object_unref(pad);
}

// libnice's own release of an agent's TURN allocations. webrtcbin 1.22 has
// no call for it and frees its agent with the allocations still held: the
// relays stay taken on the server until their lifetime runs out, and the
// agent's refresh timers are torn down with the agent instead of ending
// themselves. libnice is loaded with webrtcbin's ICE plugin; it is looked up
// there, not linked, so a build without libnice's headers has it too.
// The callback is GIO's GAsyncReadyCallback; its result is not read (the
// release never fails).
using NiceReadyCallback = void (*)(GObject *source, void *result, gpointer data);
using NiceAgentCloseAsync = void (*)(GObject *agent, NiceReadyCallback callback, gpointer data);

NiceAgentCloseAsync niceAgentCloseAsync()
{
    void *library = dlopen("libnice.so.10", RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return nullptr;
    auto *close = reinterpret_cast<NiceAgentCloseAsync>(dlsym(library, "nice_agent_close_async"));
    dlclose(library);  // the ICE plugin keeps it loaded
    return close;
}

// Asks the ICE agent of `webrtc` to release its TURN allocations and waits,
// at most kRelayReleaseTimeoutMs, until it has. The agent answers on the
// context that was this thread's default when it was asked: a private one,
// iterated here only, so nothing else of this thread runs in the meantime.
void releaseRelays(GstElement *webrtc)
{
    const NiceAgentCloseAsync close = niceAgentCloseAsync();
    if (!close)
        return;
    GObject *ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    if (!ice)
        return;
    GObject *agent = nullptr;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent"))
        g_object_get(ice, "agent", &agent, nullptr);
    g_object_unref(ice);
    if (!agent)
        return;
    if (!G_TYPE_CHECK_INSTANCE_TYPE(agent, g_type_from_name("NiceAgent"))) {
        g_object_unref(agent);
        return;
    }

    GMainContext *context = g_main_context_new();
    g_main_context_push_thread_default(context);
    // Shared with the agent's answer, which may come after this wait gave
    // up; it then lands on a context nobody iterates and is never run (the
    // agent, held by that answer, is then not freed either).
    auto *released = new std::shared_ptr<std::atomic<bool>>(std::make_shared<std::atomic<bool>>(false));
    const std::shared_ptr<std::atomic<bool>> done = *released;
    close(
        agent,
        [](GObject *, void *, gpointer data) {
            auto *flag = static_cast<std::shared_ptr<std::atomic<bool>> *>(data);
            **flag = true;
            delete flag;
        },
        released);
    bool expired = false;
    GSource *timeout = g_timeout_source_new(kRelayReleaseTimeoutMs);
    g_source_set_callback(
        timeout,
        [](gpointer data) -> gboolean {
            *static_cast<bool *>(data) = true;
            return G_SOURCE_REMOVE;
        },
        &expired, nullptr);
    g_source_attach(timeout, context);
    while (!*done && !expired)
        g_main_context_iteration(context, TRUE);
    g_source_destroy(timeout);
    g_source_unref(timeout);
    if (!*done)
        qCWarning(lcWebRtc) << "a TURN server did not confirm the release of the call's relays in time";
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    g_object_unref(agent);
}

} // namespace

// Decoded or captured pictures on their way to a QVideoSink on the Qt
// thread: one frame at a time crosses, so a busy UI sees the newest frame,
// not a queue of old ones; the frame is copied once, into the sink's frame.
// The I420 picture is converted for the screen (BGRx) on GStreamer's
// streaming thread, straight into the sink's frame, so the UI thread only
// draws it; the pipeline itself stays as webrtcbin negotiates it.

struct FrameOutlet {
    QPointer<QVideoSink> sink;  // read on the Qt thread only
    std::atomic<bool> wanted = false;
    std::atomic<bool> inFlight = false;
    // Touched by the branch's streaming thread only.
    GstVideoConverter *converter = nullptr;
    bool converterMade = false;
    GstVideoInfo converterIn{};
    GstVideoInfo converterOut{};

    FrameOutlet() = default;
    FrameOutlet(const FrameOutlet &) = delete;
    FrameOutlet &operator=(const FrameOutlet &) = delete;
    ~FrameOutlet()
    {
        if (converter)
            gst_video_converter_free(converter);
    }

    void set(QVideoSink *target)
    {
        sink = target;
        wanted = target != nullptr;
    }

    template <typename RelayPtr>
    void deliver(const RelayPtr &relay, GstSample *sample)
    {
        if (!wanted.load() || inFlight.exchange(true))
            return;
        GstVideoInfo info;
        GstVideoFrame in;
        if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) ||
            !gst_video_frame_map(&in, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
            inFlight = false;
            return;
        }
        const QSize size(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info));
        QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::Format_BGRX8888));
        bool converted = false;
        if (frame.map(QVideoFrame::WriteOnly)) {
            GstVideoInfo shown;
            gst_video_info_set_format(&shown, GST_VIDEO_FORMAT_BGRx, size.width(), size.height());
            // The converter changes the format only: a rate or an aspect of
            // the source's that the target lacks makes it refuse.
            GST_VIDEO_INFO_FPS_N(&shown) = GST_VIDEO_INFO_FPS_N(&info);
            GST_VIDEO_INFO_FPS_D(&shown) = GST_VIDEO_INFO_FPS_D(&info);
            GST_VIDEO_INFO_PAR_N(&shown) = GST_VIDEO_INFO_PAR_N(&info);
            GST_VIDEO_INFO_PAR_D(&shown) = GST_VIDEO_INFO_PAR_D(&info);
            GST_VIDEO_INFO_INTERLACE_MODE(&shown) = GST_VIDEO_INFO_INTERLACE_MODE(&info);
            GST_VIDEO_INFO_PLANE_STRIDE(&shown, 0) = frame.bytesPerLine(0);
            GST_VIDEO_INFO_SIZE(&shown) = gsize(frame.bytesPerLine(0)) * size.height();
            // Made once per pair of formats; a pair it refused is not asked
            // again for every frame.
            if (!converterMade || !gst_video_info_is_equal(&converterIn, &info) ||
                !gst_video_info_is_equal(&converterOut, &shown)) {
                if (converter)
                    gst_video_converter_free(converter);
                converter = gst_video_converter_new(
                    &info, &shown, gst_structure_new("options", GST_VIDEO_CONVERTER_OPT_THREADS, G_TYPE_UINT, 1u, nullptr));
                converterIn = info;
                converterOut = shown;
                converterMade = true;
            }
            GstBuffer *target = gst_buffer_new_wrapped_full(GstMemoryFlags(0), frame.bits(0), GST_VIDEO_INFO_SIZE(&shown), 0,
                                                            GST_VIDEO_INFO_SIZE(&shown), nullptr, nullptr);
            GstVideoFrame out;
            if (converter && gst_video_frame_map(&out, &shown, target, GST_MAP_WRITE)) {
                gst_video_converter_frame(converter, &in, &out);
                gst_video_frame_unmap(&out);
                converted = true;
            }
            gst_buffer_unref(target);
            frame.unmap();
        }
        gst_video_frame_unmap(&in);
        // A picture that could not be drawn is not shown: its memory holds
        // nothing of the source.
        if (!converted) {
            inFlight = false;
            return;
        }
        relay->post([this, frame] {
            inFlight = false;
            if (sink)
                sink->setVideoFrame(frame);
        });
    }
};

struct PeerConnection::Private {
    PeerConnection *q = nullptr;
    std::shared_ptr<Relay> relay = std::make_shared<Relay>();
    MediaSettings settings;
    RtcConfiguration configuration;
    QString id;

    GstElement *pipeline = nullptr;
    GstElement *webrtc = nullptr;
    GstElement *echoProbe = nullptr;
    std::atomic<bool> echoProbeLinked = false;

    // Local media.
    std::optional<LocalMediaRequest> request;
    bool tracksLinked = false;
    GstElement *muteVolume = nullptr;
    GstElement *audioSource = nullptr;  // the capture element, once linked
    GstElement *videoValve = nullptr;
    GstElement *videoEncoder = nullptr;
    bool audioMuted = false;
    bool videoMuted = false;

    // Remote media; the sink pointer is read on the Qt thread only.
    std::mutex outputLock;
    GstElement *audioSink = nullptr;  // guarded by outputLock
    QString outputId;                 // guarded by outputLock
    FrameOutlet remoteFrames;
    // The own camera's picture, for the call screen's preview.
    FrameOutlet localFrames;

    // Counters written on streaming threads.
    std::atomic<std::uint64_t> framesReceived = 0;
    std::atomic<std::uint64_t> framesSent = 0;
    std::atomic<double> remoteLevel = 0;
    double levelSquares = 0;  // touched by the remote audio's streaming thread only
    std::uint64_t levelSamples = 0;

    // Descriptions as last applied.
    std::optional<SessionDescription> local;
    std::optional<SessionDescription> remote;
    SdpSummary localSummary;
    SdpSummary remoteSummary;
    QString lastRemoteUfrag;
    bool restartAnswer = false;
    // Set by the first ICE restart: webrtcbin writes its first credentials
    // into every later description, so those are rewritten to the current
    // ones.
    std::optional<std::pair<QString, QString>> credentials;

    // The description webrtcbin made, with the credentials of the last
    // restart, or new ones when this one restarts.
    QString withCredentials(const QString &sdp, bool restart)
    {
        if (restart)
            credentials = std::make_pair(randomIceChars(16), randomIceChars(32));
        return credentials ? SdpReader::replaceIceCredentials(sdp, credentials->first, credentials->second) : sdp;
    }

    PeerConnectionState state = PeerConnectionState::New;
    IceConnectionState iceState = IceConnectionState::New;
    IceGatheringState gatheringState = IceGatheringState::New;
    bool closed = false;

    quint64 nextOperation = 1;
    struct Pending {
        std::function<bool()> finished;
        std::function<void(const WebRtcError &)> reject;
    };
    std::map<quint64, Pending> pending;

    // --- set-up

    void build();
    void linkLocalTracks();
    GstElement *buildAudioSource();
    GstElement *buildVideoSource();
    void linkToWebrtc(GstElement *last, const QString &caps, int mline);
    // webrtcbin 1.22 now and then holds a sending transceiver without its
    // codec preferences when a later description is written, and then asks
    // the receive branch for caps, which can answer with nothing; so they
    // are set again before every offer and answer.
    void applyCodecPreferences();
    struct SendCodec {
        QString caps;
        GstPad *pad = nullptr;  // webrtcbin's sink pad, owned by webrtcbin
    };
    QList<SendCodec> sendCodecs;
    void onPadAdded(GstPad *pad);
    void addRemoteAudio(GstPad *pad);
    void addRemoteVideo(GstPad *pad);
    void teardown();

    // --- operations

    template <typename T>
    QFuture<T> start(std::function<void(std::shared_ptr<QPromise<T>>)> run);
    void failAll(const WebRtcError &error);
};

template <typename T>
QFuture<T> PeerConnection::Private::start(std::function<void(std::shared_ptr<QPromise<T>>)> run)
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    // Settled operations leave the list on the next start.
    std::erase_if(pending, [](const auto &entry) { return entry.second.finished(); });
    const quint64 id = nextOperation++;
    auto reject = [promise](const WebRtcError &error) {
        if (promise->future().isFinished())
            return;
        promise->setException(std::make_exception_ptr(error));
        promise->finish();
    };
    pending[id] = Pending{[promise] { return promise->future().isFinished(); }, reject};
    QTimer::singleShot(kOperationTimeout, q, [reject] {
        reject(WebRtcError(WebRtcErrorKind::Timeout, QStringLiteral("webrtcbin did not answer in time")));
    });
    run(promise);
    return future;
}

void PeerConnection::Private::failAll(const WebRtcError &error)
{
    auto all = std::move(pending);
    pending.clear();
    for (auto &[id, entry] : all)
        entry.reject(error);
}

void PeerConnection::Private::build()
{
    pipeline = gst_pipeline_new(("quelt-call-" + id).toUtf8().constData());
    webrtc = make("webrtcbin", "webrtc");
    g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
    if (const QString stun = configuration.stunServerUri(); !stun.isEmpty())
        g_object_set(webrtc, "stun-server", stun.toUtf8().constData(), nullptr);
    for (const QString &turn : configuration.turnServerUris()) {
        gboolean added = FALSE;
        g_signal_emit_by_name(webrtc, "add-turn-server", turn.toUtf8().constData(), &added);
        if (!added)
            qCWarning(lcWebRtc) << "a TURN server was refused by webrtcbin";
    }
    if (settings.relayOnly)
        g_object_set(webrtc, "ice-transport-policy", GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY, nullptr);
    gst_bin_add(GST_BIN(pipeline), webrtc);

    if (GstObject *ice = nullptr; g_object_get(webrtc, "ice-agent", &ice, nullptr), ice) {
        // No UPnP: libnice would otherwise search the local network for a
        // router (SSDP), serve HTTP on every interface and ask the router to
        // open ports, for every call. Browsers do none of it; the STUN and
        // TURN servers find the way through a NAT.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) {
            GObject *agent = nullptr;
            g_object_get(ice, "agent", &agent, nullptr);
            if (agent) {
                if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "upnp"))
                    g_object_set(agent, "upnp", FALSE, nullptr);
                g_object_unref(agent);
            }
        }
        for (const QString &address : settings.localAddresses) {
            gboolean ok = FALSE;
            g_signal_emit_by_name(ice, "add-local-ip-address", address.toUtf8().constData(), &ok);
        }
        gst_object_unref(ice);
    }

    // webrtcdsp finds its far-end reference by name when it starts, so the
    // probe exists from the start; the remote audio is linked through it
    // once it arrives.
    echoProbe = make("webrtcechoprobe", ("quelt-echo-probe-" + id).toUtf8().constData());
    gst_bin_add(GST_BIN(pipeline), echoProbe);

    g_signal_connect(webrtc, "on-negotiation-needed", G_CALLBACK(+[](GstElement *, Private *self) {
                         self->relay->post([self] { emit self->q->negotiationNeeded(); });
                     }),
                     this);
    g_signal_connect(webrtc, "on-ice-candidate", G_CALLBACK(+[](GstElement *, guint mline, gchar *candidate, Private *self) {
                         const QString text = QString::fromUtf8(candidate ? candidate : "");
                         self->relay->post([self, mline, text] {
                             if (text.isEmpty())
                                 return;
                             IceCandidate out;
                             out.candidate = text.startsWith(QLatin1String("a=")) ? text.mid(2) : text;
                             out.sdpMLineIndex = int(mline);
                             if (int(mline) < self->localSummary.media.size())
                                 out.sdpMid = self->localSummary.media[int(mline)].mid;
                             emit self->q->iceCandidate(out);
                         });
                     }),
                     this);
    g_signal_connect(webrtc, "notify::connection-state", G_CALLBACK(+[](GstElement *element, GParamSpec *, Private *self) {
                         GstWebRTCPeerConnectionState s;
                         g_object_get(element, "connection-state", &s, nullptr);
                         self->relay->post([self, s] {
                             if (self->closed)
                                 return;
                             self->state = toState(s);
                             emit self->q->connectionStateChanged(self->state);
                         });
                     }),
                     this);
    g_signal_connect(webrtc, "notify::ice-connection-state", G_CALLBACK(+[](GstElement *element, GParamSpec *, Private *self) {
                         GstWebRTCICEConnectionState s;
                         g_object_get(element, "ice-connection-state", &s, nullptr);
                         self->relay->post([self, s] {
                             self->iceState = toIceState(s);
                             emit self->q->iceConnectionStateChanged(self->iceState);
                         });
                     }),
                     this);
    g_signal_connect(webrtc, "notify::ice-gathering-state", G_CALLBACK(+[](GstElement *element, GParamSpec *, Private *self) {
                         GstWebRTCICEGatheringState s;
                         g_object_get(element, "ice-gathering-state", &s, nullptr);
                         self->relay->post([self, s] {
                             const IceGatheringState next = toGatheringState(s);
                             if (next == self->gatheringState)
                                 return;
                             self->gatheringState = next;
                             emit self->q->iceGatheringStateChanged(next);
                             if (next == IceGatheringState::Complete)
                                 emit self->q->iceCandidate(IceCandidate{});
                         });
                     }),
                     this);
    g_signal_connect(webrtc, "pad-added", G_CALLBACK(+[](GstElement *, GstPad *pad, Private *self) {
                         // No exception may cross GStreamer's C frames.
                         try {
                             self->onPadAdded(pad);
                         } catch (const WebRtcError &error) {
                             const QString text = error.message();
                             self->relay->post([self, text] { emit self->q->mediaError(text); });
                         }
                     }),
                     this);

    GstBus *bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
    gst_bus_set_sync_handler(
        bus,
        [](GstBus *, GstMessage *message, gpointer data) -> GstBusSyncReply {
            auto *self = static_cast<Private *>(data);
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
                GError *error = nullptr;
                gst_message_parse_error(message, &error, nullptr);
                const QString text = QStringLiteral("%1: %2").arg(
                    QString::fromUtf8(GST_OBJECT_NAME(GST_MESSAGE_SRC(message))),
                    QString::fromUtf8(error ? error->message : "error"));
                g_clear_error(&error);
                self->relay->post([self, text] {
                    qCWarning(lcWebRtc) << "media error:" << text;
                    emit self->q->mediaError(text);
                });
            }
            gst_message_unref(message);
            return GST_BUS_DROP;
        },
        this, nullptr);
    gst_object_unref(bus);

    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        throw WebRtcError(WebRtcErrorKind::Media, QStringLiteral("the call pipeline could not start"));
}

GstElement *PeerConnection::Private::buildAudioSource()
{
    const bool test = settings.sources == MediaSourceMode::Test;
    GstElement *source = nullptr;
    if (request->silent) {
        // No microphone: silence keeps the audio line of the call, so the
        // other side's sound still comes in over it.
        source = make("audiotestsrc");
        g_object_set(source, "is-live", TRUE, "wave", 4 /* silence */, nullptr);
    } else if (test) {
        source = make("audiotestsrc");
        // A tone of its own per connection: two connections of one process
        // sending the same tone would look to each echo canceller like an
        // echo of the other.
        const double freq = 330.0 + 110.0 * (id.toInt() % 5);
        g_object_set(source, "is-live", TRUE, "wave", 0 /* sine */, "freq", freq, "volume", 0.3, nullptr);
    } else {
        source = make("pulsesrc");
        const QString device = request->audioInputId;
        if (!device.isEmpty() && device != QLatin1String("default"))
            g_object_set(source, "device", device.toUtf8().constData(), nullptr);
    }
    audioSource = source;
    GstElement *convert = make("audioconvert");
    GstElement *resample = make("audioresample");
    GstElement *caps = make("capsfilter");
    GstCaps *raw = capsFrom(QStringLiteral("audio/x-raw,format=S16LE,rate=48000,channels=1"));
    g_object_set(caps, "caps", raw, nullptr);
    gst_caps_unref(raw);
    GstElement *dsp = make("webrtcdsp");
    // The test tone is steady: noise suppression would take it for noise.
    g_object_set(dsp, "probe", GST_OBJECT_NAME(echoProbe), "echo-cancel", TRUE, "noise-suppression", test ? FALSE : TRUE,
                 "gain-control", test ? FALSE : TRUE, nullptr);
    muteVolume = make("volume");
    g_object_set(muteVolume, "mute", audioMuted ? TRUE : FALSE, nullptr);
    GstElement *convert2 = make("audioconvert");
    GstElement *encoder = make("opusenc");
    gst_bin_add_many(GST_BIN(pipeline), source, convert, resample, caps, dsp, muteVolume, convert2, encoder, nullptr);
    if (!gst_element_link_many(source, convert, resample, caps, dsp, muteVolume, convert2, encoder, nullptr))
        throw WebRtcError(WebRtcErrorKind::Media, QStringLiteral("the local audio could not be linked"));
    return encoder;
}

GstElement *PeerConnection::Private::buildVideoSource()
{
    GstElement *source = nullptr;
    if (settings.sources == MediaSourceMode::Test) {
        source = make("videotestsrc");
        g_object_set(source, "is-live", TRUE, "pattern", 18 /* ball */, nullptr);
    } else {
        source = make("v4l2src");
        if (!request->videoInputId.isEmpty())
            g_object_set(source, "device", request->videoInputId.toUtf8().constData(), nullptr);
    }
    GstElement *convert = make("videoconvert");
    GstElement *scale = make("videoscale");
    GstElement *rate = make("videorate");
    GstElement *caps = make("capsfilter");
    GstCaps *raw = capsFrom(QStringLiteral("video/x-raw,format=I420,width=%1,height=%2,framerate=%3/1")
                                .arg(settings.width)
                                .arg(settings.height)
                                .arg(settings.framerate));
    g_object_set(caps, "caps", raw, nullptr);
    gst_caps_unref(raw);
    videoValve = make("valve");
    g_object_set(videoValve, "drop", videoMuted ? TRUE : FALSE, nullptr);
    // A slow encoder drops frames here instead of delaying every one.
    GstElement *queue = make("queue");
    g_object_set(queue, "max-size-buffers", 2u, "max-size-time", guint64(0), "max-size-bytes", 0u, "leaky", 2 /* downstream */,
                 nullptr);
    videoEncoder = make("vp8enc");
    const int bitrate = std::clamp(settings.width * settings.height * settings.framerate / 15, 150000, 2500000);
    g_object_set(videoEncoder, "deadline", gint64(1), "cpu-used", 8, "threads", std::max(1, settings.encoderThreads),
                 "end-usage", 1 /* cbr */, "target-bitrate", bitrate, "lag-in-frames", 0, "keyframe-max-dist",
                 settings.framerate * 2, "error-resilient", 1, nullptr);
    // The preview branch: its own leaky queue, so a slow screen never holds
    // up the encoder.
    GstElement *tee = make("tee");
    GstElement *previewQueue = make("queue");
    g_object_set(previewQueue, "max-size-buffers", 1u, "max-size-time", guint64(0), "max-size-bytes", 0u, "leaky",
                 2 /* downstream */, nullptr);
    GstElement *preview = make("appsink");
    GstCaps *shown = capsFrom(QStringLiteral("video/x-raw,format=I420"));
    // Not a clock or preroll party of the pipeline: it only looks on.
    g_object_set(preview, "caps", shown, "sync", FALSE, "async", FALSE, "enable-last-sample", FALSE, "max-buffers", 1u,
                 "drop", TRUE, nullptr);
    gst_caps_unref(shown);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink *appsink, gpointer data) -> GstFlowReturn {
        auto *self = static_cast<Private *>(data);
        GstSample *sample = gst_app_sink_pull_sample(appsink);
        if (!sample)
            return GST_FLOW_OK;
        self->localFrames.deliver(self->relay, sample);
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(preview), &callbacks, this, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, convert, scale, rate, caps, tee, videoValve, queue, videoEncoder,
                     previewQueue, preview, nullptr);
    if (!gst_element_link_many(source, convert, scale, rate, caps, tee, videoValve, queue, videoEncoder, nullptr) ||
        !gst_element_link_many(tee, previewQueue, preview, nullptr))
        throw WebRtcError(WebRtcErrorKind::Media, QStringLiteral("the local video could not be linked"));
    GstPad *counted = gst_element_get_static_pad(videoValve, "src");
    gst_pad_add_probe(
        counted, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad *, GstPadProbeInfo *, gpointer data) -> GstPadProbeReturn {
            static_cast<Private *>(data)->framesSent.fetch_add(1, std::memory_order_relaxed);
            return GST_PAD_PROBE_OK;
        },
        this, nullptr);
    gst_object_unref(counted);
    return videoEncoder;
}

void PeerConnection::Private::linkToWebrtc(GstElement *last, const QString &capsText, int mline)
{
    GstCaps *caps = capsFrom(capsText);
    GstPadTemplate *templ = gst_element_class_get_pad_template(GST_ELEMENT_GET_CLASS(webrtc), "sink_%u");
    const QByteArray name = mline >= 0 ? QByteArray("sink_") + QByteArray::number(mline) : QByteArray();
    GstPad *sink = gst_element_request_pad(webrtc, templ, mline >= 0 ? name.constData() : nullptr, caps);
    if (!sink) {
        gst_caps_unref(caps);
        throw WebRtcError(WebRtcErrorKind::Negotiation, QStringLiteral("webrtcbin refused a local track"));
    }
    // The codec is known before the first buffer: an offer made at once
    // carries the m-line.
    sendCodecs.append({capsText, sink});
    applyCodecPreferences();
    gst_caps_unref(caps);
    GstPad *src = gst_element_get_static_pad(last, "src");
    const GstPadLinkReturn linked = gst_pad_link(src, sink);
    gst_object_unref(src);
    gst_object_unref(sink);
    if (linked != GST_PAD_LINK_OK)
        throw WebRtcError(WebRtcErrorKind::Negotiation, QStringLiteral("a local track could not be linked to webrtcbin"));
}

void PeerConnection::Private::applyCodecPreferences()
{
    for (const SendCodec &codec : sendCodecs) {
        GstWebRTCRTPTransceiver *transceiver = nullptr;
        g_object_get(codec.pad, "transceiver", &transceiver, nullptr);
        if (!transceiver)
            continue;
        GstCaps *current = nullptr;
        g_object_get(transceiver, "codec-preferences", &current, nullptr);
        if (!current) {
            GstCaps *caps = capsFrom(codec.caps);
            g_object_set(transceiver, "codec-preferences", caps, nullptr);
            gst_caps_unref(caps);
        } else {
            gst_caps_unref(current);
        }
        gst_object_unref(transceiver);
    }
}

void PeerConnection::Private::linkLocalTracks()
{
    if (!request || tracksLinked)
        return;
    tracksLinked = true;
    // Answering, each track goes into the offer's first m-line of its kind,
    // with the payload type the offer gave its codec.
    const bool answering = remote && remote->type == SdpType::Offer;
    struct Track {
        MediaKind kind;
        int mline = -1;
        int pt = 0;
    };
    QList<Track> tracks;
    auto place = [&](MediaKind kind, const QString &sdpKind, const QString &encoding, int defaultPt) {
        if (!answering) {
            tracks.append({kind, -1, defaultPt});
            return;
        }
        for (int i = 0; i < remoteSummary.media.size(); ++i) {
            if (remoteSummary.media[i].kind != sdpKind)
                continue;
            if (const auto pt = remoteSummary.payloadType(i, encoding)) {
                tracks.append({kind, i, *pt});
                return;
            }
        }
        qCInfo(lcWebRtc) << "the offer takes no" << encoding << "track";
    };
    if (request->audio)
        place(MediaKind::Audio, QStringLiteral("audio"), QStringLiteral("OPUS"), 96);
    if (request->video)
        place(MediaKind::Video, QStringLiteral("video"), QStringLiteral("VP8"), 97);

    for (const Track &track : tracks) {
        if (track.mline >= 0) {
            // The transceiver an offer made is receive-only until a track
            // is given to it.
            GstWebRTCRTPTransceiver *transceiver = nullptr;
            g_signal_emit_by_name(webrtc, "get-transceiver", track.mline, &transceiver);
            if (transceiver) {
                g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, nullptr);
                gst_object_unref(transceiver);
            }
        }
        GstElement *encoder = track.kind == MediaKind::Audio ? buildAudioSource() : buildVideoSource();
        GstElement *payloader = make(track.kind == MediaKind::Audio ? "rtpopuspay" : "rtpvp8pay");
        g_object_set(payloader, "pt", guint(track.pt), nullptr);
        if (track.kind == MediaKind::Video)
            g_object_set(payloader, "picture-id-mode", 2 /* 15 bit */, nullptr);
        GstElement *queue = make("queue");
        gst_bin_add_many(GST_BIN(pipeline), payloader, queue, nullptr);
        if (!gst_element_link_many(encoder, payloader, queue, nullptr))
            throw WebRtcError(WebRtcErrorKind::Media, QStringLiteral("a local track could not be linked"));
        const QString caps =
            track.kind == MediaKind::Audio
                ? QStringLiteral("application/x-rtp,media=audio,encoding-name=OPUS,payload=%1,clock-rate=48000").arg(track.pt)
                : QStringLiteral("application/x-rtp,media=video,encoding-name=VP8,payload=%1,clock-rate=90000").arg(track.pt);
        linkToWebrtc(queue, caps, track.mline);
    }
    gst_bin_sync_children_states(GST_BIN(pipeline));
}

void PeerConnection::Private::onPadAdded(GstPad *pad)
{
    // Runs on a streaming thread: the branch is linked here, before data
    // reaches an unlinked pad; only the notice goes to the Qt thread.
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    GstCaps *caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure *s = gst_caps_get_structure(caps, 0);
    const gchar *media = s ? gst_structure_get_string(s, "media") : nullptr;
    const gchar *encoding = s ? gst_structure_get_string(s, "encoding-name") : nullptr;
    const QString kind = QString::fromUtf8(media ? media : "");
    const QString codec = QString::fromUtf8(encoding ? encoding : "").toUpper();
    gst_caps_unref(caps);
    if (kind == QLatin1String("audio") && codec == QLatin1String("OPUS")) {
        addRemoteAudio(pad);
        relay->post([this] { emit q->remoteTrack(MediaKind::Audio); });
    } else if (kind == QLatin1String("video") && codec == QLatin1String("VP8")) {
        addRemoteVideo(pad);
        relay->post([this] { emit q->remoteTrack(MediaKind::Video); });
    } else {
        GstElement *sink = make("fakesink");
        gst_bin_add(GST_BIN(pipeline), sink);
        gst_element_sync_state_with_parent(sink);
        GstPad *sinkPad = gst_element_get_static_pad(sink, "sink");
        gst_pad_link(pad, sinkPad);
        gst_object_unref(sinkPad);
    }
}

void PeerConnection::Private::addRemoteAudio(GstPad *pad)
{
    GstElement *queue = make("queue");
    GstElement *depay = make("rtpopusdepay");
    GstElement *decoder = make("opusdec");
    GstElement *convert = make("audioconvert");
    GstElement *resample = make("audioresample");
    GstElement *caps = make("capsfilter");
    GstCaps *raw = capsFrom(QStringLiteral("audio/x-raw,format=S16LE,rate=48000,channels=1"));
    g_object_set(caps, "caps", raw, nullptr);
    gst_caps_unref(raw);
    GstElement *convert2 = make("audioconvert");
    GstElement *sink = nullptr;
    {
        std::lock_guard guard(outputLock);
        if (settings.sources == MediaSourceMode::Test) {
            sink = make("fakesink");
            g_object_set(sink, "sync", TRUE, nullptr);
        } else {
            sink = make("pulsesink");
            if (!outputId.isEmpty() && outputId != QLatin1String("default"))
                g_object_set(sink, "device", outputId.toUtf8().constData(), nullptr);
        }
        audioSink = sink;
    }
    gst_bin_add_many(GST_BIN(pipeline), queue, depay, decoder, convert, resample, caps, convert2, sink, nullptr);
    gst_element_link_many(queue, depay, decoder, convert, resample, caps, nullptr);
    // The first remote audio feeds the echo canceller's reference.
    if (!echoProbeLinked.exchange(true))
        gst_element_link_many(caps, echoProbe, convert2, sink, nullptr);
    else
        gst_element_link_many(caps, convert2, sink, nullptr);

    GstPad *levelPad = gst_element_get_static_pad(caps, "src");
    gst_pad_add_probe(
        levelPad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad *, GstPadProbeInfo *info, gpointer data) -> GstPadProbeReturn {
            auto *self = static_cast<Private *>(data);
            GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
            GstMapInfo map;
            if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ))
                return GST_PAD_PROBE_OK;
            const auto *samples = reinterpret_cast<const gint16 *>(map.data);
            const gsize count = map.size / sizeof(gint16);
            for (gsize i = 0; i < count; ++i) {
                const double v = samples[i] / 32768.0;
                self->levelSquares += v * v;
            }
            self->levelSamples += count;
            gst_buffer_unmap(buffer, &map);
            // 100 ms at 48 kHz.
            if (self->levelSamples >= 4800) {
                self->remoteLevel.store(std::sqrt(self->levelSquares / double(self->levelSamples)));
                self->levelSquares = 0;
                self->levelSamples = 0;
            }
            return GST_PAD_PROBE_OK;
        },
        this, nullptr);
    gst_object_unref(levelPad);

    for (GstElement *e : {queue, depay, decoder, convert, resample, caps, convert2, sink})
        gst_element_sync_state_with_parent(e);
    answerCapsQueries(queue, "application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000");
    GstPad *queueSink = gst_element_get_static_pad(queue, "sink");
    gst_pad_link(pad, queueSink);
    gst_object_unref(queueSink);
}

void PeerConnection::Private::addRemoteVideo(GstPad *pad)
{
    GstElement *queue = make("queue");
    GstElement *depay = make("rtpvp8depay");
    GstElement *decoder = make("vp8dec");
    GstElement *convert = make("videoconvert");
    GstElement *sink = make("appsink");
    GstCaps *raw = capsFrom(QStringLiteral("video/x-raw,format=I420"));
    g_object_set(sink, "caps", raw, "sync", FALSE, "max-buffers", 1u, "drop", TRUE, nullptr);
    gst_caps_unref(raw);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink *appsink, gpointer data) -> GstFlowReturn {
        auto *self = static_cast<Private *>(data);
        GstSample *sample = gst_app_sink_pull_sample(appsink);
        if (!sample)
            return GST_FLOW_OK;
        self->framesReceived.fetch_add(1, std::memory_order_relaxed);
        self->remoteFrames.deliver(self->relay, sample);
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), queue, depay, decoder, convert, sink, nullptr);
    gst_element_link_many(queue, depay, decoder, convert, sink, nullptr);
    for (GstElement *e : {queue, depay, decoder, convert, sink})
        gst_element_sync_state_with_parent(e);
    answerCapsQueries(queue, "application/x-rtp,media=video,encoding-name=VP8,clock-rate=90000");
    GstPad *queueSink = gst_element_get_static_pad(queue, "sink");
    gst_pad_link(pad, queueSink);
    gst_object_unref(queueSink);
}

void PeerConnection::Private::teardown()
{
    if (!pipeline)
        return;
    {
        std::lock_guard guard(relay->lock);
        relay->target = nullptr;
    }
    g_signal_handlers_disconnect_by_data(webrtc, this);
    // While the agent and its sockets still run: the TURN servers are told
    // that the call's relays are free, and the agent's refreshes end before
    // the agent is released with the pipeline.
    releaseRelays(webrtc);
    // Joins every streaming thread: no callback runs after this.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    GstBus *bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    pipeline = nullptr;
    webrtc = nullptr;
}

PeerConnection::PeerConnection(const QVariantMap &configuration, const MediaSettings &settings, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>())
{
    d->q = this;
    d->settings = settings;
    d->configuration = RtcConfiguration::fromMap(configuration);
    GstRuntime::ensureInitialised();
    QStringList needed = requiredElements();
    if (settings.sources == MediaSourceMode::System)
        needed += systemElements();
    if (const QStringList missing = GstRuntime::missingElements(needed); !missing.isEmpty())
        throw WebRtcError(WebRtcErrorKind::MissingPlugin,
                          QStringLiteral("GStreamer elements missing: %1").arg(missing.join(QStringLiteral(", "))));
    static std::atomic<int> counter = 0;
    d->id = QString::number(++counter);
    d->relay->target = this;
    try {
        d->build();
    } catch (...) {
        d->teardown();
        throw;
    }
}

PeerConnection::~PeerConnection()
{
    d->teardown();
    d->closed = true;
    d->failAll(WebRtcError(WebRtcErrorKind::Closed, QStringLiteral("the connection was closed")));
}

void PeerConnection::close()
{
    if (d->closed)
        return;
    d->teardown();
    d->closed = true;
    d->state = PeerConnectionState::Closed;
    d->failAll(WebRtcError(WebRtcErrorKind::Closed, QStringLiteral("the connection was closed")));
    emit connectionStateChanged(d->state);
}

void PeerConnection::addLocalTracks(const LocalMediaRequest &request)
{
    if (d->closed)
        throw WebRtcError(WebRtcErrorKind::Closed, QStringLiteral("the connection is closed"));
    if (d->request)
        throw WebRtcError(WebRtcErrorKind::Media, QStringLiteral("local tracks were added already"));
    d->request = request;
    // As the answerer, the offer says where the tracks go; as the offerer,
    // they are placed now so that negotiation can begin.
    d->linkLocalTracks();
}

void PeerConnection::setAudioMuted(bool muted)
{
    d->audioMuted = muted;
    if (d->muteVolume)
        g_object_set(d->muteVolume, "mute", muted ? TRUE : FALSE, nullptr);
}

bool PeerConnection::isAudioMuted() const { return d->audioMuted; }

void PeerConnection::setVideoMuted(bool muted)
{
    const bool was = d->videoMuted;
    d->videoMuted = muted;
    if (!d->videoValve)
        return;
    g_object_set(d->videoValve, "drop", muted ? TRUE : FALSE, nullptr);
    if (was && !muted && d->videoEncoder) {
        // The peer's decoder lost the picture: start again from a key frame.
        GstPad *src = gst_element_get_static_pad(d->videoEncoder, "src");
        gst_pad_send_event(src, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
        gst_object_unref(src);
    }
}

bool PeerConnection::isVideoMuted() const { return d->videoMuted; }

void PeerConnection::setAudioOutput(const QString &deviceId)
{
    std::lock_guard guard(d->outputLock);
    d->outputId = deviceId;
    if (!d->audioSink || d->settings.sources == MediaSourceMode::Test || !d->pipeline)
        return;
    gst_element_set_state(d->audioSink, GST_STATE_NULL);
    g_object_set(d->audioSink, "device",
                 deviceId.isEmpty() || deviceId == QLatin1String("default") ? nullptr : deviceId.toUtf8().constData(), nullptr);
    gst_element_sync_state_with_parent(d->audioSink);
}

void PeerConnection::setAudioInput(const QString &deviceId)
{
    if (d->request)
        d->request->audioInputId = deviceId;
    if (!d->audioSource || !d->pipeline)
        return;
    // The capture element is stopped, pointed at the device and started
    // again; the rest of the pipeline and the call go on.
    gst_element_set_state(d->audioSource, GST_STATE_NULL);
    if (d->settings.sources != MediaSourceMode::Test)
        g_object_set(d->audioSource, "device",
                     deviceId.isEmpty() || deviceId == QLatin1String("default") ? nullptr : deviceId.toUtf8().constData(),
                     nullptr);
    gst_element_sync_state_with_parent(d->audioSource);
}

QString PeerConnection::audioInput() const
{
    return d->request ? d->request->audioInputId : QString();
}

QString PeerConnection::audioOutput() const
{
    std::lock_guard guard(d->outputLock);
    return d->outputId;
}

void PeerConnection::setRemoteVideoSink(QVideoSink *sink)
{
    d->remoteFrames.set(sink);
}

void PeerConnection::setLocalVideoSink(QVideoSink *sink)
{
    d->localFrames.set(sink);
}

namespace {

// webrtcbin 1.22 asks the receive branches for their caps while it writes a
// description; a branch still being linked on its streaming thread answers
// with nothing now and then ("Caps negotiation on pad src_N failed"). The
// same description made a moment later succeeds.
bool isTransientCapsFailure(const WebRtcError &error)
{
    return error.message().startsWith(QLatin1String("Caps negotiation on pad"));
}

constexpr int kDescriptionAttempts = 4;

} // namespace

QCoro::Task<SessionDescription> PeerConnection::createOffer(bool iceRestart)
{
    return createDescription(true, iceRestart);
}

QCoro::Task<SessionDescription> PeerConnection::createAnswer()
{
    return createDescription(false, false);
}

QCoro::Task<SessionDescription> PeerConnection::createDescription(bool offer, bool iceRestart)
{
    QPointer<PeerConnection> self(this);
    for (int attempt = 1;; ++attempt) {
        try {
            co_return co_await createDescriptionOnce(offer, iceRestart);
        } catch (const WebRtcError &error) {
            if (attempt == kDescriptionAttempts || !isTransientCapsFailure(error))
                throw;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(100 * attempt));
        if (!self)
            throw WebRtcError(WebRtcErrorKind::Closed, QStringLiteral("the connection was closed"));
    }
}

QCoro::Task<SessionDescription> PeerConnection::createDescriptionOnce(bool offer, bool iceRestart)
{
    if (d->closed)
        throw WebRtcError(WebRtcErrorKind::Closed, QStringLiteral("the connection is closed"));
    if (offer)
        d->linkLocalTracks();
    d->applyCodecPreferences();
    QFuture<SessionDescription> future = d->start<SessionDescription>([this, offer, iceRestart](auto promise) {
        // webrtcbin 1.22 has no ICE restart of its own: the new credentials
        // are written into the offer, and webrtcbin hands them to the ICE
        // agent when the offer is applied. The answer to a restarting offer
        // restarts too.
        const bool restart = offer ? iceRestart : std::exchange(d->restartAnswer, false);
        const char *field = offer ? "offer" : "answer";
        GstPromise *gp = makePromise(
            d->relay, [field](const GstStructure *s) { return readDescription(s, field); },
            [self = d.get(), promise, restart](PromiseReply reply) {
                if (promise->future().isFinished())
                    return;
                if (!reply.ok) {
                    promise->setException(std::make_exception_ptr(WebRtcError(WebRtcErrorKind::NoDescription, reply.error)));
                } else {
                    SessionDescription description = *reply.description;
                    description.sdp = self->withCredentials(description.sdp, restart);
                    promise->addResult(description);
                }
                promise->finish();
            });
        g_signal_emit_by_name(d->webrtc, offer ? "create-offer" : "create-answer", nullptr, gp);
        gst_promise_unref(gp);  // webrtcbin holds its own until it replies
    });
    co_return co_await future;
}

namespace {

GstWebRTCSessionDescription *toGst(const SessionDescription &description)
{
    GstSDPMessage *message = nullptr;
    gst_sdp_message_new(&message);
    const QByteArray text = description.sdp.toUtf8();
    if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8 *>(text.constData()), guint(text.size()), message) !=
        GST_SDP_OK) {
        gst_sdp_message_free(message);
        throw WebRtcError(WebRtcErrorKind::InvalidDescription, QStringLiteral("the description is not valid SDP"));
    }
    if (gst_sdp_message_medias_len(message) == 0) {
        gst_sdp_message_free(message);
        throw WebRtcError(WebRtcErrorKind::InvalidDescription, QStringLiteral("the description has no media section"));
    }
    return gst_webrtc_session_description_new(
        description.type == SdpType::Answer ? GST_WEBRTC_SDP_TYPE_ANSWER : GST_WEBRTC_SDP_TYPE_OFFER, message);
}

} // namespace

QCoro::Task<> PeerConnection::setLocalDescription(SessionDescription description)
{
    if (d->closed)
        throw WebRtcError(WebRtcErrorKind::Closed, QStringLiteral("the connection is closed"));
    const SdpSummary summary = SdpReader::read(description.sdp);
    GstWebRTCSessionDescription *gst = toGst(description);
    QFuture<bool> future = d->start<bool>([this, gst, description, summary](auto promise) {
        Private *self = d.get();
        GstPromise *gp = makePromise(d->relay, nullptr, [self, promise, description, summary](PromiseReply reply) {
            if (promise->future().isFinished())
                return;
            if (!reply.ok) {
                promise->setException(std::make_exception_ptr(WebRtcError(WebRtcErrorKind::Negotiation, reply.error)));
            } else {
                self->local = description;
                self->localSummary = summary;
                promise->addResult(true);
            }
            promise->finish();
        });
        g_signal_emit_by_name(d->webrtc, "set-local-description", gst, gp);
        gst_promise_unref(gp);  // webrtcbin holds its own until it replies
        gst_webrtc_session_description_free(gst);
    });
    co_await future;
}

QCoro::Task<> PeerConnection::setRemoteDescription(SessionDescription description)
{
    if (d->closed)
        throw WebRtcError(WebRtcErrorKind::Closed, QStringLiteral("the connection is closed"));
    const SdpSummary summary = SdpReader::read(description.sdp);
    if (description.type == SdpType::Offer)
        description.sdp = SdpReader::unifyBundleTransport(description.sdp);
    GstWebRTCSessionDescription *gst = toGst(description);
    QFuture<bool> future = d->start<bool>([this, gst, description, summary](auto promise) {
        Private *self = d.get();
        GstPromise *gp = makePromise(d->relay, nullptr, [self, promise, description, summary](PromiseReply reply) {
            if (promise->future().isFinished())
                return;
            if (!reply.ok) {
                promise->setException(std::make_exception_ptr(WebRtcError(WebRtcErrorKind::Negotiation, reply.error)));
                promise->finish();
                return;
            }
            self->remote = description;
            self->remoteSummary = summary;
            const QString ufrag = summary.firstIceUfrag();
            if (description.type == SdpType::Offer && !self->lastRemoteUfrag.isEmpty() && ufrag != self->lastRemoteUfrag)
                self->restartAnswer = true;
            self->lastRemoteUfrag = ufrag;
            try {
                if (description.type == SdpType::Offer)
                    self->linkLocalTracks();
                promise->addResult(true);
            } catch (const WebRtcError &error) {
                promise->setException(std::make_exception_ptr(error));
            }
            promise->finish();
        });
        g_signal_emit_by_name(d->webrtc, "set-remote-description", gst, gp);
        gst_promise_unref(gp);  // webrtcbin holds its own until it replies
        gst_webrtc_session_description_free(gst);
    });
    co_await future;
}

void PeerConnection::addIceCandidate(const IceCandidate &candidate)
{
    if (d->closed || !d->webrtc)
        throw WebRtcError(WebRtcErrorKind::Closed, QStringLiteral("the connection is closed"));
    int mline = candidate.sdpMLineIndex;
    if (mline < 0 && !candidate.sdpMid.isEmpty()) {
        for (int i = 0; i < d->remoteSummary.media.size(); ++i)
            if (d->remoteSummary.media[i].mid == candidate.sdpMid)
                mline = i;
    }
    if (candidate.isEndOfCandidates()) {
        // With max-bundle every candidate belongs to the first transport.
        g_signal_emit_by_name(d->webrtc, "add-ice-candidate", guint(std::max(mline, 0)), nullptr);
        return;
    }
    const QString line = SdpReader::candidateLine(candidate.candidate);
    if (mline < 0)
        throw WebRtcError(WebRtcErrorKind::InvalidCandidate, QStringLiteral("the candidate names no known media section"));
    const int sections = d->remote ? int(d->remoteSummary.media.size()) : SdpReader::kMaxMediaSections;
    if (mline >= sections)
        throw WebRtcError(WebRtcErrorKind::InvalidCandidate, QStringLiteral("the candidate's media section does not exist"));
    g_signal_emit_by_name(d->webrtc, "add-ice-candidate", guint(mline), line.toUtf8().constData());
}

QCoro::Task<RtcStats> PeerConnection::getStats()
{
    if (d->closed)
        throw WebRtcError(WebRtcErrorKind::Closed, QStringLiteral("the connection is closed"));
    QFuture<RtcStats> future = d->start<RtcStats>([this](auto promise) {
        Private *self = d.get();
        GstPromise *gp = makePromise(d->relay, readStats, [self, promise](PromiseReply reply) {
            if (promise->future().isFinished())
                return;
            RtcStats stats = reply.stats;
            stats.videoFramesReceived = self->framesReceived.load();
            stats.videoFramesSent = self->framesSent.load();
            stats.remoteAudioLevel = self->remoteLevel.load();
            promise->addResult(stats);
            promise->finish();
        });
        g_signal_emit_by_name(d->webrtc, "get-stats", nullptr, gp);
        gst_promise_unref(gp);  // webrtcbin holds its own until it replies
    });
    co_return co_await future;
}

std::optional<SessionDescription> PeerConnection::localDescription() const { return d->local; }
std::optional<SessionDescription> PeerConnection::remoteDescription() const { return d->remote; }
PeerConnectionState PeerConnection::connectionState() const { return d->state; }
IceConnectionState PeerConnection::iceConnectionState() const { return d->iceState; }
IceGatheringState PeerConnection::iceGatheringState() const { return d->gatheringState; }

} // namespace quelt::webrtc
