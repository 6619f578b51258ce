/*
 * Connects two PeerConnection objects within one process and checks what each receives from the
 * other: media, muting, drawn pictures, microphone switches, ICE restarts, refused input and
 * closing. The base fixture feeds each side's candidates to the other, and negotiate() carries the
 * offer and the answer across by hand. Tests then mostly poll statistics until a condition holds,
 * and check the returned values again so that a timeout shows as a failure. A derived fixture
 * starts a TURN server and builds its own pairs, to see in /proc that relay ports are given back.
 */
#include "PeerTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVideoFrame>
#include <QVideoSink>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quelt::webrtc::test {
namespace {

// Every message any category prints while it lives, debug included.
class MessageCapture {
public:
    MessageCapture()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("quelt.*=true"));
        // The list is static and outlives each capture, so texts of an earlier one are dropped
        // before the handler goes in.
        s_texts.clear();
        // Qt takes a plain function pointer here, so the lambda can capture nothing and the state
        // has to be static. That allows one capture at a time. Messages are kept and not passed on
        // to the previous handler.
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            // Qt calls the handler on whichever thread logs, so the list is locked here and in
            // texts().
            QMutexLocker lock(&s_lock);
            s_texts.append(text);
        });
    }
    ~MessageCapture()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    // Returns a copy taken under the lock, so a caller can walk through it while other threads go
    // on logging.
    static QStringList texts()
    {
        QMutexLocker lock(&s_lock);
        return s_texts;
    }

private:
    static inline QMutex s_lock;
    static inline QStringList s_texts;
    QtMessageHandler m_previous = nullptr;
};

// Two of the layer's connections in one process, candidates trickled
// between them as a signalling channel would carry them.
class LoopbackPeersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        a = std::make_unique<PeerConnection>(testConfiguration(), testSettings());
        b = std::make_unique<PeerConnection>(testConfiguration(), testSettings());
        wire(*a, *b);
        wire(*b, *a);
    }

    // Wires one direction only, so each pair needs two calls, made before negotiating so that no
    // candidate is missed.
    void wire(PeerConnection &from, PeerConnection &to)
    {
        QObject::connect(&from, &PeerConnection::iceCandidate, &to, [&to](const IceCandidate &candidate) {
            try {
                // An exception must not escape from a slot into Qt's event loop, so a refusal is
                // turned into a test failure here.
                to.addIceCandidate(candidate);
            } catch (const WebRtcError &error) {
                ADD_FAILURE() << "candidate refused: " << error.what();
            }
        });
    }

    // A offers, B answers; B's tracks are added once it has the offer, as
    // an answering call does.
    void negotiate(bool iceRestart = false)
    {
        // Each description is applied on the side that made it before the other side gets it. The
        // assertions return from this function only, so after a failure the calling test still
        // runs on.
        const SessionDescription offer = await(a->createOffer(iceRestart));
        ASSERT_EQ(offer.type, SdpType::Offer);
        await(a->setLocalDescription(offer));
        await(b->setRemoteDescription(offer));
        // A second negotiation on the same pair, such as an ICE restart, must not add B's tracks
        // again.
        if (!bHasTracks) {
            b->addLocalTracks(bTracks);
            bHasTracks = true;
        }
        const SessionDescription answer = await(b->createAnswer());
        ASSERT_EQ(answer.type, SdpType::Answer);
        await(b->setLocalDescription(answer));
        await(a->setRemoteDescription(answer));
    }

    // A's tracks go in before the offer, which has to describe them. Both sides are waited for,
    // because they need not reach Connected at the same moment.
    void connect()
    {
        a->addLocalTracks({true, true, {}, {}});
        negotiate();
        ASSERT_TRUE(waitForState(*a, PeerConnectionState::Connected));
        ASSERT_TRUE(waitForState(*b, PeerConnectionState::Connected));
    }

    // Video and sound must both be there in the same sample. Frame counts are running totals, so a
    // test that wants new frames passes a higher bound: with 300 counted so far, a bound of 320
    // needs at least 321.
    static bool flowing(const RtcStats &s, std::uint64_t framesAbove = 10)
    {
        return s.videoFramesReceived > framesAbove && s.remoteAudioLevel > kAudible;
    }

    static constexpr double kAudible = 0.01;
    // Kept ten times below kAudible, so a level in between, say 0.005, counts as neither heard nor
    // silent.
    static constexpr double kSilent = 0.001;
    std::unique_ptr<PeerConnection> a;
    std::unique_ptr<PeerConnection> b;
    // What B sends once it has the offer.
    LocalMediaRequest bTracks{true, true, {}, {}};
    // Belongs to the current B: whoever replaces b has to clear it, or the new connection gets no
    // tracks.
    bool bHasTracks = false;
};

TEST_F(LoopbackPeersTest, MediaBothWaysAndMuteSilencesThePeer)
{
    connect();
    const RtcStats atA = statsWhen(*a, [](const RtcStats &s) { return flowing(s); });
    const RtcStats atB = statsWhen(*b, [](const RtcStats &s) { return flowing(s); });
    EXPECT_GT(atA.videoFramesReceived, 10u);
    EXPECT_GT(atA.remoteAudioLevel, kAudible);
    EXPECT_GT(atB.videoFramesReceived, 10u);
    EXPECT_GT(atB.remoteAudioLevel, kAudible);
    EXPECT_GT(atA.packetsReceived, 0u);
    EXPECT_GT(atA.packetsSent, 0u);
    EXPECT_GT(atA.videoFramesSent, 0u);

    a->setAudioMuted(true);
    EXPECT_TRUE(a->isAudioMuted());
    // Sound sent before the mute may still be arriving, so the level is polled until it falls
    // instead of being read once.
    EXPECT_LT(statsWhen(*b, [](const RtcStats &s) { return s.remoteAudioLevel < kSilent; }).remoteAudioLevel, kSilent);
    // B's own audio still reaches A.
    EXPECT_GT(await(a->getStats()).remoteAudioLevel, kAudible);
    a->setAudioMuted(false);
    EXPECT_GT(statsWhen(*b, [](const RtcStats &s) { return s.remoteAudioLevel > kAudible; }).remoteAudioLevel, kAudible);

    // Video muted: B's frame count stops growing, and goes on after.
    a->setVideoMuted(true);
    // Lets frames sent before the mute arrive, so they are counted in the baseline read next.
    runEventsFor(500ms);
    const std::uint64_t frozen = await(b->getStats()).videoFramesReceived;
    runEventsFor(1000ms);
    // With a baseline of 120, a count of 122 a second later still passes and 123 fails.
    EXPECT_LE(await(b->getStats()).videoFramesReceived, frozen + 2) << "at most the frames already under way";
    a->setVideoMuted(false);
    EXPECT_GT(statsWhen(*b, [frozen](const RtcStats &s) { return s.videoFramesReceived > frozen + 10; }).videoFramesReceived,
              frozen + 10);
}

// Whether a screen frame shows the test source's white ball on black: a
// frame whose conversion failed holds only what its memory held.
bool showsTheBall(QVideoFrame frame)
{
    // The format is checked before mapping, because the loop below relies on four bytes per pixel,
    // with blue, green and red first. Either early return leaves nothing to unmap.
    if (frame.pixelFormat() != QVideoFrameFormat::Format_BGRX8888 || !frame.map(QVideoFrame::ReadOnly))
        return false;
    int bright = 0;
    for (int y = 0; y < frame.height(); ++y) {
        // Rows are found by bytesPerLine, not by four times the width, since a row may end in
        // padding.
        const uchar *row = frame.bits(0) + y * frame.bytesPerLine(0);
        for (int x = 0; x < frame.width(); ++x)
            bright += row[4 * x] > 200 && row[4 * x + 1] > 200 && row[4 * x + 2] > 200;
    }
    frame.unmap();
    // Asks for more than twenty bright pixels, so a few stray ones do not pass for the ball.
    return bright > 20;
}

TEST_F(LoopbackPeersTest, OwnCameraAndThePeersPictureReachTheirSinksDrawn)
{
    QVideoSink local;
    QVideoSink remote;
    bool localDrawn = false;
    bool remoteDrawn = false;
    // The flag only ever goes from false to true: one drawn frame is enough, and later ones cannot
    // undo it.
    QObject::connect(&local, &QVideoSink::videoFrameChanged, [&](const QVideoFrame &f) { localDrawn |= showsTheBall(f); });
    QObject::connect(&remote, &QVideoSink::videoFrameChanged, [&](const QVideoFrame &f) { remoteDrawn |= showsTheBall(f); });
    // The sinks are set before the call starts, so its first pictures are seen too.
    a->setLocalVideoSink(&local);
    a->setRemoteVideoSink(&remote);
    connect();
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!(localDrawn && remoteDrawn) && std::chrono::steady_clock::now() < end)
        runEventsFor(100ms);
    EXPECT_TRUE(localDrawn) << "our own camera's preview";
    EXPECT_TRUE(remoteDrawn) << "the peer's picture";
    // The sinks live on this function's stack while the connections belong to the fixture and
    // outlive it, so they are taken away before returning.
    a->setLocalVideoSink(nullptr);
    a->setRemoteVideoSink(nullptr);
}

// The UDP ports a process's sockets are bound to, read from /proc.
QSet<int> udpPortsOf(const QString &process)
{
    // Works in two steps: the process's open descriptors give socket inodes, and the kernel's UDP
    // tables give the port for each of those inodes.
    QSet<QString> inodes;
    // The System filter is needed because the links of sockets point to no real file and would
    // otherwise be left out.
    for (const QFileInfo &fd : QDir(QStringLiteral("/proc/%1/fd").arg(process)).entryInfoList(QDir::System | QDir::Files)) {
        // Qt makes the link target an absolute path, so only the part after the last slash is
        // kept, such as socket:[12345].
        const QString target = fd.symLinkTarget().section(QLatin1Char('/'), -1);
        // Dropping the eight characters of the prefix and the closing bracket leaves the bare
        // inode, 12345 in that example.
        if (target.startsWith(QLatin1String("socket:[")))
            inodes.insert(target.mid(8).chopped(1));
    }
    QSet<int> ports;
    for (const char *table : {"/proc/net/udp", "/proc/net/udp6"}) {
        QFile file(QString::fromLatin1(table));
        // A table that cannot be opened, as udp6 on a system without IPv6, is passed over.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine();  // the heading
        while (!file.atEnd()) {
            const QStringList fields = QString::fromLatin1(file.readLine()).simplified().split(QLatin1Char(' '));
            // Field 9 is the inode and field 1 the local address with its port in hexadecimal:
            // 0100007F:076C gives 076C, which is 1900.
            if (fields.size() > 9 && inodes.contains(fields[9]))
                ports.insert(fields[1].section(QLatin1Char(':'), -1).toInt(nullptr, 16));
        }
    }
    return ports;
}

QSet<int> ownUdpPorts() { return udpPortsOf(QStringLiteral("self")); }

// A side without a microphone, offering or answering, sends silence on the
// audio line, and the other side's tone still comes in over it.
class LoopbackSilentSideTest : public LoopbackPeersTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LoopbackSilentSideTest, SilenceGoesOutAndTheOtherSideIsHeard)
{
    // True makes A, which always offers, the silent side; false makes it B, which answers.
    const bool silentOffers = GetParam();
    const LocalMediaRequest silent{true, false, {}, {}, true};
    const LocalMediaRequest tone{true, false, {}, {}};
    a->addLocalTracks(silentOffers ? silent : tone);
    // Has to be set before negotiate(), which hands bTracks to B.
    bTracks = silentOffers ? tone : silent;
    negotiate();
    ASSERT_TRUE(waitForState(*a, PeerConnectionState::Connected));
    ASSERT_TRUE(waitForState(*b, PeerConnectionState::Connected));
    PeerConnection &quiet = silentOffers ? *a : *b;
    PeerConnection &heard = silentOffers ? *b : *a;
    EXPECT_GT(statsWhen(quiet, [](const RtcStats &s) { return s.remoteAudioLevel > kAudible; }).remoteAudioLevel,
              kAudible)
        << "the other side's tone did not come in";
    // Silence proves something only once packets have come in, so more than a hundred are awaited
    // before the level is judged.
    const RtcStats fromQuiet = statsWhen(heard, [](const RtcStats &s) { return s.packetsReceived > 100; });
    EXPECT_GT(fromQuiet.packetsReceived, 100u) << "nothing came over the audio line";
    EXPECT_LT(fromQuiet.remoteAudioLevel, kSilent) << "sound went out from a side without a microphone";
}

INSTANTIATE_TEST_SUITE_P(EitherSide, LoopbackSilentSideTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             // Names the two runs by their role, where the default would be
                             // numbers.
                             return std::string(info.param ? "SilentOffers" : "SilentAnswers");
                         });

TEST_F(LoopbackPeersTest, ACallAsksNoRouterOnTheNetworkToOpenPorts)
{
    connect();
    statsWhen(*a, [](const RtcStats &s) { return flowing(s); });
    const QSet<int> ports = ownUdpPorts();
    // Guards the next check, which an empty set would pass without having seen any socket.
    EXPECT_FALSE(ports.isEmpty()) << "the call's own sockets are seen";
    EXPECT_FALSE(ports.contains(1900)) << "no UPnP search (SSDP) from a call";
}

TEST_F(LoopbackPeersTest, AMicrophoneSwitchedDuringTheCallGoesOnBeingHeard)
{
    connect();
    statsWhen(*b, [](const RtcStats &s) { return flowing(s); });
    // Silenced first, so what B hears afterwards comes from the restarted
    // capture and not from what was under way before the switch.
    a->setAudioMuted(true);
    // B must have measured silence before the switch; otherwise a level left over from the old
    // capture could satisfy the later check.
    statsWhen(*b, [](const RtcStats &s) { return s.remoteAudioLevel < kSilent; });
    a->setAudioInput(QStringLiteral("another-microphone"));
    EXPECT_EQ(a->audioInput(), QStringLiteral("another-microphone"));
    a->setAudioMuted(false);
    EXPECT_GT(statsWhen(*b, [](const RtcStats &s) { return s.remoteAudioLevel > kAudible; }).remoteAudioLevel, kAudible);
    // And it keeps going: a second switch, back to the default.
    a->setAudioMuted(true);
    statsWhen(*b, [](const RtcStats &s) { return s.remoteAudioLevel < kSilent; });
    a->setAudioInput(QStringLiteral("default"));
    a->setAudioMuted(false);
    EXPECT_GT(statsWhen(*b, [](const RtcStats &s) { return s.remoteAudioLevel > kAudible; }).remoteAudioLevel, kAudible);
    // Nothing was negotiated after either switch, so the call has carried on with its first
    // descriptions.
    EXPECT_EQ(a->connectionState(), PeerConnectionState::Connected);
}

TEST_F(LoopbackPeersTest, IceRestartGivesNewCredentialsAndMediaGoesOn)
{
    connect();
    statsWhen(*a, [](const RtcStats &s) { return flowing(s); });
    statsWhen(*b, [](const RtcStats &s) { return flowing(s); });
    const QString oldA = ufragOf(a->localDescription());
    const QString oldB = ufragOf(b->localDescription());
    // Without this, a missing old value would make the comparison with the new one pass for
    // nothing.
    ASSERT_FALSE(oldA.isEmpty());

    negotiate(true);
    const QString newA = ufragOf(a->localDescription());
    const QString newB = ufragOf(b->localDescription());
    EXPECT_NE(newA, oldA);
    EXPECT_NE(newB, oldB) << "the answer to a restart restarts too";
    // Shows that the new credentials also reached B, and not just A's own description.
    EXPECT_EQ(ufragOf(b->remoteDescription()), newA);

    // The totals include frames from before the restart, so the baseline is read now. At 150
    // frames, only a count above 170 shows that video goes on.
    const std::uint64_t atRestartB = await(b->getStats()).videoFramesReceived;
    const std::uint64_t atRestartA = await(a->getStats()).videoFramesReceived;
    EXPECT_GT(statsWhen(*b, [&](const RtcStats &s) { return flowing(s, atRestartB + 20); }).videoFramesReceived, atRestartB + 20);
    EXPECT_GT(statsWhen(*a, [&](const RtcStats &s) { return flowing(s, atRestartA + 20); }).videoFramesReceived, atRestartA + 20);
    EXPECT_EQ(a->connectionState(), PeerConnectionState::Connected);

    // A renegotiation without a restart keeps the credentials.
    negotiate(false);
    EXPECT_EQ(ufragOf(a->localDescription()), newA);
}

TEST_F(LoopbackPeersTest, BadInputIsAnErrorOfThatConnection)
{
    // Starts before connect(), so the messages logged while the call is set up are searched as
    // well.
    MessageCapture capture;
    connect();
    QString big = QStringLiteral("v=0\r\n");
    // Stops at the first size over the limit. Each round adds 506 characters, so with a limit of
    // 262144 the 5 characters at the start grow to 262619 after 519 rounds.
    while (big.size() <= SdpReader::kMaxSdpBytes)
        big += QStringLiteral("a=x:") + QString(500, u'z') + QStringLiteral("\r\n");
    // The header and each audio section are well formed; it is their number, forty, that has to be
    // refused.
    QString many = QStringLiteral("v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n");
    for (int i = 0; i < 40; ++i)
        many += QStringLiteral("m=audio 9 UDP/TLS/RTP/SAVPF 96\r\na=rtpmap:96 opus/48000/2\r\n");
    struct Case {
        const char *what;
        QString sdp;
    };
    for (const Case &c : {Case{"not SDP", QStringLiteral("\x01\x02 garbage")}, Case{"over 256 KiB", big},
                          Case{"dozens of media sections", many},
                          Case{"no media", QStringLiteral("v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n")},
                          // Readable, but not a description webrtcbin can apply.
                          Case{"no ICE credentials", QStringLiteral("v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"
                                                                    "m=audio 9 UDP/TLS/RTP/SAVPF 96\r\na=rtpmap:96 opus/48000/2\r\n")}}) {
        // The error of the asynchronous operation surfaces through await, so the whole expression
        // has to be inside the check.
        EXPECT_THROW(await(b->setRemoteDescription({SdpType::Offer, c.sdp})), WebRtcError) << c.what;
    }
    // These refusals are thrown by the call itself, with no await. The last candidate starts out
    // well formed, but a line break brings a second attribute along, so the whole string must be
    // refused.
    for (const QString &candidate : {QStringLiteral("garbage"), QString(5000, u'c'),
                                     QStringLiteral("candidate:1 1 UDP 1 127.0.0.1 9 typ host\r\na=ice-pwd:x")})
        EXPECT_THROW(b->addIceCandidate({candidate, {}, 0}), WebRtcError);
    // The candidate line is fine in this check and the next; what fails is its place, first an
    // index with no such media section, then an unknown mid with no usable index.
    EXPECT_THROW(b->addIceCandidate({QStringLiteral("candidate:1 1 UDP 1 127.0.0.1 9 typ host"), {}, 99}), WebRtcError);
    EXPECT_THROW(b->addIceCandidate({QStringLiteral("candidate:1 1 UDP 1 127.0.0.1 9 typ host"), QStringLiteral("nomid"), -1}),
                 WebRtcError);

    // The connection goes on.
    const std::uint64_t before = await(b->getStats()).videoFramesReceived;
    EXPECT_GT(statsWhen(*b, [before](const RtcStats &s) { return s.videoFramesReceived > before + 10; }).videoFramesReceived,
              before + 10);

    // Nothing of a description or a candidate reached a log.
    const SdpSummary local = SdpReader::read(a->localDescription()->sdp);
    for (const QString &text : MessageCapture::texts()) {
        // Looks for the credential this call really used, while the next check looks for the
        // attribute names that would give away a logged description or candidate.
        EXPECT_FALSE(text.contains(local.firstIceUfrag())) << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("ice-pwd")) || text.contains(QLatin1String("a=fingerprint")) ||
                     text.contains(QLatin1String("candidate:")))
            << text.toStdString();
    }
}

// A TURN server of its own on the loopback interface (Debian's coturn), with
// one long-term user, and both connections sending through it only.
class RelayedLoopbackTest : public LoopbackPeersTest {
protected:
    // Does not call the base SetUp, so a and b stay null until makePeers().
    void SetUp() override
    {
        const QString turnserver = QStandardPaths::findExecutable(QStringLiteral("turnserver"));
        // Skipping here leaves out the test body, but TearDown still runs and must cope with null
        // connections and a server that never started.
        if (turnserver.isEmpty())
            GTEST_SKIP() << "no coturn (turnserver) on this machine";
        ASSERT_TRUE(dir.isValid());
        port = freeUdpPort();
        // A relay range of its own, away from other TURN servers' ranges.
        relayLow = 40000 + int(QRandomGenerator::global()->bounded(400)) * 20;
        // Both ends count, which makes twenty ports: a draw of 7 gives 40140 to 40159, and the
        // highest draw, 399, ends at 47999. Two different draws never overlap.
        relayHigh = relayLow + 19;
        turn.setProcessChannelMode(QProcess::MergedChannels);
        turn.setStandardOutputFile(dir.filePath(QStringLiteral("turnserver.out")));
        // The pid file, user database and log all go into the temporary directory, so a run leaves
        // nothing in the system's own places.
        turn.start(turnserver,
                   {QStringLiteral("-n"), QStringLiteral("--listening-ip=127.0.0.1"), QStringLiteral("--relay-ip=127.0.0.1"),
                    QStringLiteral("--listening-port=%1").arg(port), QStringLiteral("--min-port=%1").arg(relayLow),
                    QStringLiteral("--max-port=%1").arg(relayHigh), QStringLiteral("--lt-cred-mech"),
                    QStringLiteral("--user=quelt:relay-secret"), QStringLiteral("--realm=quelt.test"),
                    QStringLiteral("--no-tls"), QStringLiteral("--no-dtls"), QStringLiteral("--no-cli"),
                    QStringLiteral("--no-tcp-relay"), QStringLiteral("--allow-loopback-peers"),
                    QStringLiteral("--pidfile=") + dir.filePath(QStringLiteral("turnserver.pid")),
                    QStringLiteral("--userdb=") + dir.filePath(QStringLiteral("turndb")), QStringLiteral("--no-stdout-log"),
                    QStringLiteral("--log-file=") + dir.filePath(QStringLiteral("turnserver.log"))});
        ASSERT_TRUE(turn.waitForStarted(10'000)) << "coturn did not start";
        // A started process has not necessarily bound its port yet, so its sockets are watched
        // until the port shows up.
        ASSERT_TRUE(waitFor([this] { return udpPortsOf(turnPid()).contains(port); })) << "coturn does not listen";
    }

    // Both connections, sending through the TURN server only.
    void makePeers()
    {
        const QVariantMap configuration{
            {QStringLiteral("iceServers"),
             QVariantList{QVariantMap{{QStringLiteral("urls"), QStringLiteral("turn:127.0.0.1:%1?transport=udp").arg(port)},
                                      {QStringLiteral("username"), QStringLiteral("quelt")},
                                      {QStringLiteral("credential"), QStringLiteral("relay-secret")}}}},
            {QStringLiteral("sdpSemantics"), QStringLiteral("unified-plan")}};
        MediaSettings settings = testSettings();
        // Both sides are on the same machine and would otherwise find a direct path, leaving the
        // relay unused.
        settings.relayOnly = true;
        a = std::make_unique<PeerConnection>(configuration, settings);
        b = std::make_unique<PeerConnection>(configuration, settings);
        wire(*a, *b);
        wire(*b, *a);
        bTracks = {true, false, {}, {}};
        // These are new connections without tracks; a flag left over from the previous pair would
        // make negotiate() skip adding them.
        bHasTracks = false;
    }

    void TearDown() override
    {
        // The connections go first, while the server still runs and can answer them as they give
        // up their allocations.
        a.reset();
        b.reset();
        if (turn.state() != QProcess::NotRunning) {
            turn.terminate();
            if (!turn.waitForFinished(10'000))
                turn.kill();
        }
    }

    static int freeUdpPort()
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        int found = 0;
        // The port in the zeroed address is 0, which asks the kernel for a free one, and
        // getsockname tells which it chose. If either call fails the result stays 0.
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            found = ntohs(address.sin_port);
        ::close(fd);
        return found;
    }

    static bool waitFor(const std::function<bool()> &condition, std::chrono::milliseconds deadline = 20s)
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        // The condition is tested before the clock, so it gets a last try after the final pause.
        // Events are run in between, which the connections need to make progress.
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            runEventsFor(100ms);
        }
        return true;
    }

    QString turnPid() const { return QString::number(turn.processId()); }

    // The relay ports the TURN server holds for allocations.
    int relayPortsHeld() const
    {
        int held = 0;
        // Each distinct port inside the range adds one, both ends included, and sockets outside it
        // are left out.
        for (const int p : udpPortsOf(turnPid()))
            held += p >= relayLow && p <= relayHigh;
        return held;
    }

    // Declared before the process and so destroyed after it: the directory is still there while
    // the server may be writing to it.
    QTemporaryDir dir;
    QProcess turn;
    int port = 0;
    int relayLow = 0;
    int relayHigh = 0;
};

// An ended call gives its relay ports back to the TURN server at once,
// whether its connections are closed or destroyed: they are not left taken
// there until their lifetime runs out.
TEST_F(RelayedLoopbackTest, AnEndedRelayedCallGivesItsAllocationsBack)
{
    struct Case {
        const char *way;
        // Takes the owning pointer by reference, so that one way can close the object and leave it
        // alive while the other empties the pointer.
        std::function<void(std::unique_ptr<PeerConnection> &)> end;
    };
    for (const Case &c : {Case{"closed", [](std::unique_ptr<PeerConnection> &pc) { pc->close(); }},
                          Case{"destroyed", [](std::unique_ptr<PeerConnection> &pc) { pc.reset(); }}}) {
        SCOPED_TRACE(c.way);
        makePeers();
        a->addLocalTracks({true, false, {}, {}});
        negotiate();
        ASSERT_TRUE(waitForState(*a, PeerConnectionState::Connected));
        ASSERT_TRUE(waitForState(*b, PeerConnectionState::Connected));
        EXPECT_GT(statsWhen(*b, [](const RtcStats &s) { return s.remoteAudioLevel > kAudible; }).remoteAudioLevel, kAudible)
            << "the tone did not come through the relay";
        // Finding no ports at the end means something only if they were held before, so this stops
        // the test otherwise.
        ASSERT_GE(relayPortsHeld(), 2) << "each side holds an allocation on the TURN server";
        c.end(a);
        c.end(b);
        // The wait gives up after 20 seconds, far short of TURN's default allocation lifetime of
        // ten minutes, so an allocation that merely expired does not count as given back.
        EXPECT_TRUE(waitFor([&] { return relayPortsHeld() == 0; })) << relayPortsHeld() << " relay ports still held";
        // Does nothing after the destroyed case; after the closed one it removes the objects
        // before the next pair is made.
        a.reset();
        b.reset();
    }
}

TEST_F(LoopbackPeersTest, ClosedConnectionFailsItsOperations)
{
    a->close();
    EXPECT_EQ(a->connectionState(), PeerConnectionState::Closed);
    // Written out instead of using EXPECT_THROW because the kind of the error matters, not just
    // its type.
    try {
        await(a->createOffer());
        ADD_FAILURE() << "an offer from a closed connection";
    } catch (const WebRtcError &error) {
        EXPECT_EQ(error.kind(), WebRtcErrorKind::Closed);
    }
    EXPECT_THROW(a->addLocalTracks({}), WebRtcError);
}

TEST(PeerConnectionConfigTest, RefusesPlanB)
{
    // The refusal has to come from the constructor itself, so no connection with that
    // configuration ever exists.
    EXPECT_THROW(PeerConnection({{QStringLiteral("sdpSemantics"), QStringLiteral("plan-b")}}, testSettings()), WebRtcError);
}

} // namespace
} // namespace quelt::webrtc::test
