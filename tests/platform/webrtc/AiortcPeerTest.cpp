/*
 * Drives a PeerConnection against a Python child process and checks that video and sound arrive on
 * both sides, first with our side offering, then answering. The two talk in JSON objects, one per
 * line, over the child's standard input and output. Descriptions go over by hand in each test,
 * candidates follow by signal, and the final check compares our statistics with the reports the
 * child sends back.
 */
#include "PeerTestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace quelt::webrtc::test {
namespace {

// aiortc (Debian's python3-aiortc) on the other end of a direct SDP
// exchange: an implementation that shares no code with webrtcbin.
class AiortcPeer {
public:
    explicit AiortcPeer(const char *mode)
    {
        // Standard output carries the protocol, so Python's tracebacks must stay out of it; they
        // are gathered in errors and printed with failed checks.
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setReadChannel(QProcess::StandardOutput);
        QObject::connect(&process, &QProcess::readyReadStandardError, [this] { errors += process.readAllStandardError(); });
        process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(QUELT_AIORTC_PEER_SCRIPT), QString::fromLatin1(mode)});
    }

    ~AiortcPeer()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        // Asks first, so the script can end by itself; after ten seconds it is killed, and the
        // last wait collects the killed process.
        send({{QStringLiteral("type"), QStringLiteral("bye")}});
        if (!process.waitForFinished(10000))
            process.kill();
        process.waitForFinished(5000);
    }

    void send(const QJsonObject &message)
    {
        // Compact JSON escapes the line breaks of an SDP, so the newline added here is the only
        // one and marks the end of the message.
        process.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
    }

    // The next line the peer prints, read as it arrives.
    QJsonObject next(std::chrono::milliseconds deadline = 60s)
    {
        QEventLoop loop;
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, [&] {
            if (process.canReadLine())
                loop.quit();
        });
        // A script that dies ends the wait at once instead of using up the deadline.
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(deadline, &loop, &QEventLoop::quit);
        // A line may already be buffered, and no further signal would come for it, so the loop
        // runs only when there is none.
        if (!process.canReadLine())
            loop.exec();
        if (!process.canReadLine()) {
            ADD_FAILURE() << "aiortc peer said nothing; its errors: " << errors.toStdString();
            return {};
        }
        // A line that is not a JSON object gives an empty one, which the callers' checks then fail
        // on.
        return QJsonDocument::fromJson(process.readLine()).object();
    }

    // Asks for reports until the peer has received frames and sound.
    QJsonObject reportWhenReceiving(std::chrono::milliseconds deadline = 60s)
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        QJsonObject report;
        do {
            send({{QStringLiteral("type"), QStringLiteral("report")}});
            report = next();
            if (report.value(QStringLiteral("videoFrames")).toInt() > 10 && report.value(QStringLiteral("audioLevel")).toDouble() > 0.01)
                break;
            runEventsFor(200ms);
        } while (std::chrono::steady_clock::now() < end);
        // Returned even when the deadline passed below the thresholds, so the caller has to check
        // the values again.
        return report;
    }

    QProcess process;
    QByteArray errors;
};

void trickleTo(PeerConnection &pc, AiortcPeer &peer)
{
    // The peer's process is the context object, so the connection ends with the peer that the
    // lambda refers to.
    QObject::connect(&pc, &PeerConnection::iceCandidate, &peer.process, [&peer](const IceCandidate &candidate) {
        if (candidate.isEndOfCandidates())
            return;
        peer.send({{QStringLiteral("type"), QStringLiteral("candidate")},
                   {QStringLiteral("candidate"), candidate.candidate},
                   {QStringLiteral("sdpMid"), candidate.sdpMid},
                   {QStringLiteral("sdpMLineIndex"), candidate.sdpMLineIndex}});
    });
}

void expectMediaBothWays(PeerConnection &pc, AiortcPeer &peer)
{
    // A failed assertion leaves only this helper, which is why it comes last in both tests.
    ASSERT_TRUE(waitForState(pc, PeerConnectionState::Connected)) << peer.errors.toStdString();
    const RtcStats ours = statsWhen(pc, [](const RtcStats &s) { return s.videoFramesReceived > 10 && s.remoteAudioLevel > 0.01; });
    EXPECT_GT(ours.videoFramesReceived, 10u);
    EXPECT_GT(ours.remoteAudioLevel, 0.01);
    const QJsonObject theirs = peer.reportWhenReceiving();
    EXPECT_GT(theirs.value(QStringLiteral("videoFrames")).toInt(), 10) << peer.errors.toStdString();
    EXPECT_GT(theirs.value(QStringLiteral("audioLevel")).toDouble(), 0.01);
}

TEST(AiortcPeerTest, AiortcAnswersOurOffer)
{
    PeerConnection pc(testConfiguration(), testSettings());
    AiortcPeer peer("answer");
    // Connected before the local description is set, because that starts the gathering and earlier
    // candidates would be missed.
    trickleTo(pc, peer);
    pc.addLocalTracks({true, true, {}, {}});
    const SessionDescription offer = await(pc.createOffer());
    await(pc.setLocalDescription(offer));
    peer.send({{QStringLiteral("type"), QStringLiteral("offer")}, {QStringLiteral("sdp"), offer.sdp}});
    const QJsonObject answer = peer.next();
    ASSERT_EQ(answer.value(QStringLiteral("type")).toString(), "answer") << peer.errors.toStdString();
    await(pc.setRemoteDescription({SdpType::Answer, answer.value(QStringLiteral("sdp")).toString()}));
    expectMediaBothWays(pc, peer);
}

TEST(AiortcPeerTest, WeAnswerAiortcsOffer)
{
    PeerConnection pc(testConfiguration(), testSettings());
    AiortcPeer peer("offer");
    trickleTo(pc, peer);
    const QJsonObject offer = peer.next();
    ASSERT_EQ(offer.value(QStringLiteral("type")).toString(), "offer") << peer.errors.toStdString();
    await(pc.setRemoteDescription({SdpType::Offer, offer.value(QStringLiteral("sdp")).toString()}));
    // Our tracks must be there before the answer is created, since it describes what we send.
    pc.addLocalTracks({true, true, {}, {}});
    const SessionDescription answer = await(pc.createAnswer());
    await(pc.setLocalDescription(answer));
    peer.send({{QStringLiteral("type"), QStringLiteral("answer")}, {QStringLiteral("sdp"), answer.sdp}});
    expectMediaBothWays(pc, peer);
}

} // namespace
} // namespace quelt::webrtc::test
