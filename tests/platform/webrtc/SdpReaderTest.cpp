#include <SdpReader.h>
#include <WebRtcTypes.h>

#include <gtest/gtest.h>

#include <QStringList>

namespace quelt::webrtc {
namespace {

// A two-section offer in webrtcbin's shape.
QString offer(int mediaSections = 2)
{
    QString sdp = QStringLiteral("v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=ice-ufrag:sessionufrag\r\n");
    for (int i = 0; i < mediaSections; ++i) {
        const bool video = i % 2 == 0;
        sdp += video ? QStringLiteral("m=video 9 UDP/TLS/RTP/SAVPF 97 98\r\n") : QStringLiteral("m=audio 9 UDP/TLS/RTP/SAVPF 96 0\r\n");
        sdp += QStringLiteral("c=IN IP4 0.0.0.0\r\na=ice-ufrag:Uf%1\r\na=ice-pwd:passwordpasswordpassword\r\na=mid:m%1\r\n").arg(i);
        sdp += video ? QStringLiteral("a=rtpmap:97 VP8/90000\r\na=rtpmap:98 rtx/90000\r\n") : QStringLiteral("a=rtpmap:96 opus/48000/2\r\n");
    }
    return sdp;
}

TEST(SdpReaderTest, ReadsSectionsCodecsAndCredentials)
{
    const SdpSummary summary = SdpReader::read(offer());
    ASSERT_EQ(summary.media.size(), 2);
    EXPECT_EQ(summary.media[0].kind, "video");
    EXPECT_EQ(summary.media[0].mid, "m0");
    EXPECT_EQ(summary.payloadType(0, QStringLiteral("VP8")), 97);
    EXPECT_EQ(summary.payloadType(1, QStringLiteral("OPUS")), 96) << "encoding names compare in upper case";
    EXPECT_EQ(summary.payloadType(1, QStringLiteral("VP8")), std::nullopt);
    EXPECT_EQ(summary.payloadType(7, QStringLiteral("VP8")), std::nullopt);
    EXPECT_EQ(summary.iceUfrag, "sessionufrag");
    EXPECT_EQ(summary.firstIceUfrag(), "Uf0");
    // Line ends may be bare LF.
    EXPECT_EQ(SdpReader::read(offer().replace(QStringLiteral("\r\n"), QStringLiteral("\n"))).media.size(), 2);
}

TEST(SdpReaderTest, RefusesMalformedAndOversizedDescriptions)
{
    struct Case {
        const char *what;
        QString sdp;
    };
    QString huge = offer();
    while (huge.size() <= SdpReader::kMaxSdpBytes)
        huge += QStringLiteral("a=x-filler:") + QString(1000, u'a') + QStringLiteral("\r\n");
    // Under the character limit, over it in UTF-8 bytes.
    QString wide = offer();
    while (wide.toUtf8().size() <= SdpReader::kMaxSdpBytes)
        wide += QStringLiteral("a=x-filler:") + QString(1000, QChar(0x00e9)) + QStringLiteral("\r\n");
    const QList<Case> cases{
        {"empty", QString()},
        {"not SDP", QStringLiteral("hello world")},
        {"no version first", QStringLiteral("o=- 1 0 IN IP4 0.0.0.0\r\nv=0\r\n")},
        {"version 1", QStringLiteral("v=1\r\n")},
        {"upper-case type", offer() + QStringLiteral("A=foo\r\n")},
        {"empty line inside", QStringLiteral("v=0\r\n\r\ns=-\r\n")},
        {"control character", offer() + QStringLiteral("a=x\x01y\r\n")},
        {"NUL", offer() + QStringLiteral("a=x") + QChar(0) + QStringLiteral("\r\n")},
        {"media line short", QStringLiteral("v=0\r\nm=audio 9\r\n")},
        {"media port not a number", QStringLiteral("v=0\r\nm=audio x RTP/AVP 0\r\n")},
        {"media port too big", QStringLiteral("v=0\r\nm=audio 70000 RTP/AVP 0\r\n")},
        {"payload type too big", QStringLiteral("v=0\r\nm=audio 9 RTP/AVP 300\r\n")},
        {"payload type not a number", QStringLiteral("v=0\r\nm=audio 9 RTP/AVP opus\r\n")},
        {"ufrag with a blank", offer() + QStringLiteral("a=ice-ufrag:a b\r\n")},
        {"malformed rtpmap", offer() + QStringLiteral("a=rtpmap:xx VP8\r\n")},
        {"malformed inline candidate", offer() + QStringLiteral("a=candidate:garbage\r\n")},
        {"line too long", offer() + QStringLiteral("a=x:") + QString(SdpReader::kMaxLineLength, u'a') + QStringLiteral("\r\n")},
        {"over 256 KiB", huge},
        {"over 256 KiB of UTF-8", wide},
        {"dozens of media sections", offer(40)},
    };
    for (const Case &c : cases) {
        try {
            SdpReader::read(c.sdp);
            ADD_FAILURE() << c.what << " was read";
        } catch (const WebRtcError &error) {
            EXPECT_EQ(error.kind(), WebRtcErrorKind::InvalidDescription) << c.what;
            EXPECT_FALSE(error.message().contains(QLatin1String("password"))) << "no SDP text in the error";
        }
    }
    EXPECT_EQ(SdpReader::read(offer(SdpReader::kMaxMediaSections)).media.size(), SdpReader::kMaxMediaSections);
}

TEST(SdpReaderTest, CandidateLines)
{
    struct Case {
        QString text;
        QString expected;  // empty: refused
    };
    const QString host = QStringLiteral("candidate:1 1 UDP 2015363327 127.0.0.1 40000 typ host");
    const QList<Case> cases{
        {host, host},
        {QStringLiteral("a=") + host, host},
        {host + QStringLiteral("\r\n"), host},
        {QStringLiteral("candidate:2 1 tcp 1 ::1 9 typ host tcptype active"),
         QStringLiteral("candidate:2 1 tcp 1 ::1 9 typ host tcptype active")},
        {QStringLiteral("candidate:3 1 udp 5 abc.local 5000 typ srflx raddr 0.0.0.0 rport 0"),
         QStringLiteral("candidate:3 1 udp 5 abc.local 5000 typ srflx raddr 0.0.0.0 rport 0")},
        {QStringLiteral("garbage"), {}},
        {QStringLiteral("candidate:"), {}},
        {QStringLiteral("candidate:1 1 UDP 1 127.0.0.1 40000 typ"), {}},
        {QStringLiteral("candidate:1 1 SCTP 1 127.0.0.1 40000 typ host"), {}},
        {QStringLiteral("candidate:1 0 UDP 1 127.0.0.1 40000 typ host"), {}},
        {QStringLiteral("candidate:1 1 UDP 99999999999 127.0.0.1 40000 typ host"), {}},
        {QStringLiteral("candidate:1 1 UDP 1 127.0.0.1 99999 typ host"), {}},
        {QStringLiteral("candidate:1 1 UDP 1 127.0.0.1 40000 typ weird"), {}},
        {QStringLiteral("candidate:1 1 UDP 1 127.0.0.1 40000 kind host"), {}},
        {QStringLiteral("candidate:1 1 UDP 1 127.0.0.1 40000 typ host odd"), {}},
        {host + QStringLiteral(" generation 0\r\na=ice-pwd:x"), {}},
        {host + QStringLiteral(" x ") + QString(2000, u'y'), {}},
        {QStringLiteral("candidate:1 1 UDP 1 127.0.0.1 40000 typ host ") + QChar(0x00e9) + QStringLiteral(" 1"), {}},
        {QStringLiteral("candidate:1  1 UDP 1 127.0.0.1 40000 typ host"), {}},
    };
    for (const Case &c : cases) {
        if (c.expected.isEmpty()) {
            EXPECT_THROW(SdpReader::candidateLine(c.text), WebRtcError) << c.text.left(80).toStdString();
        } else {
            EXPECT_EQ(SdpReader::candidateLine(c.text), c.expected);
        }
    }
}

TEST(SdpReaderTest, RestartRewritesEveryCredentialAndKeepsTheRest)
{
    const QString rewritten = SdpReader::replaceIceCredentials(offer(), QStringLiteral("NewUfrag"), QStringLiteral("NewPassword0123456789012"));
    const SdpSummary summary = SdpReader::read(rewritten);
    EXPECT_EQ(summary.iceUfrag, "NewUfrag");
    for (const auto &m : summary.media) {
        EXPECT_EQ(m.iceUfrag, "NewUfrag");
        EXPECT_EQ(m.icePwd, "NewPassword0123456789012");
    }
    EXPECT_EQ(QString(rewritten).replace(QStringLiteral("NewUfrag"), QString()).count(QStringLiteral("\r\n")),
              offer().count(QStringLiteral("\r\n")));
    EXPECT_TRUE(rewritten.contains(QStringLiteral("a=rtpmap:97 VP8/90000\r\n")));
}

TEST(SdpReaderTest, BundledOfferWithATransportPerSectionIsUnified)
{
    // aiortc's shape: one bundle, each section its own credentials and candidates.
    const QString separate = QStringLiteral(
        "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1\r\n"
        "m=audio 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:0\r\na=ice-ufrag:AAAA\r\na=ice-pwd:aaaaaaaaaaaaaaaaaaaaaa\r\n"
        "a=candidate:1 1 UDP 1 127.0.0.1 4000 typ host\r\na=rtpmap:96 opus/48000/2\r\n"
        "m=video 9 UDP/TLS/RTP/SAVPF 97\r\na=mid:1\r\na=ice-ufrag:BBBB\r\na=ice-pwd:bbbbbbbbbbbbbbbbbbbbbb\r\n"
        "a=candidate:2 1 UDP 1 127.0.0.1 5000 typ host\r\na=end-of-candidates\r\na=rtpmap:97 VP8/90000\r\n");
    const QString unified = SdpReader::unifyBundleTransport(separate);
    const SdpSummary summary = SdpReader::read(unified);
    EXPECT_EQ(summary.media[1].iceUfrag, "AAAA");
    EXPECT_EQ(summary.media[1].icePwd, "aaaaaaaaaaaaaaaaaaaaaa");
    EXPECT_TRUE(unified.contains(QStringLiteral("127.0.0.1 4000")));
    EXPECT_FALSE(unified.contains(QStringLiteral("127.0.0.1 5000"))) << "the unused transport's candidates go";
    EXPECT_FALSE(unified.contains(QStringLiteral("end-of-candidates")));
    EXPECT_TRUE(unified.contains(QStringLiteral("a=rtpmap:97 VP8/90000\r\n")));
    // Already one transport, not bundled, or not readable: unchanged.
    EXPECT_EQ(SdpReader::unifyBundleTransport(unified), unified);
    EXPECT_EQ(SdpReader::unifyBundleTransport(offer()), offer());
    EXPECT_EQ(SdpReader::unifyBundleTransport(QStringLiteral("garbage")), QStringLiteral("garbage"));
}

TEST(RtcConfigurationTest, ReadsTheVoipLayersMap)
{
    const QVariantMap map{
        {QStringLiteral("sdpSemantics"), QStringLiteral("unified-plan")},
        {QStringLiteral("iceServers"),
         QVariantList{
             QVariantMap{{QStringLiteral("urls"), QStringList{QStringLiteral("turn:turn.example.org:3478?transport=udp"),
                                                              QStringLiteral("turns:turn.example.org?transport=tcp"),
                                                              QStringLiteral("stun:stun.example.org")}},
                         {QStringLiteral("username"), QStringLiteral("1700000000:@bob:example.org")},
                         {QStringLiteral("credential"), QStringLiteral("p@ss:word")}},
             QVariantMap{{QStringLiteral("urls"), QStringLiteral("stun:second.example.org:19302")}},
         }},
    };
    const RtcConfiguration config = RtcConfiguration::fromMap(map);
    EXPECT_EQ(config.iceServers.size(), 2);
    EXPECT_EQ(config.stunServerUri(), "stun://stun.example.org:3478");
    EXPECT_EQ(config.turnServerUris(),
              (QStringList{QStringLiteral("turn://1700000000%3A%40bob%3Aexample.org:p%40ss%3Aword@turn.example.org:3478"),
                           QStringLiteral("turns://1700000000%3A%40bob%3Aexample.org:p%40ss%3Aword@turn.example.org:5349?transport=tcp")}));
    EXPECT_TRUE(RtcConfiguration::fromMap({}).iceServers.isEmpty());
}

TEST(RtcConfigurationTest, RefusesMapsItCannotUse)
{
    const QList<QVariantMap> cases{
        {{QStringLiteral("sdpSemantics"), QStringLiteral("plan-b")}},
        {{QStringLiteral("iceServers"), QStringLiteral("stun:x")}},
        {{QStringLiteral("iceServers"), QVariantList{QVariantMap{}}}},
        {{QStringLiteral("iceServers"), QVariantList{QVariantMap{{QStringLiteral("urls"), QStringLiteral("http://x")}}}}},
        {{QStringLiteral("iceServers"), QVariantList{QVariantMap{{QStringLiteral("urls"), QStringLiteral("turn:u@host")}}}}},
    };
    for (const QVariantMap &map : cases) {
        try {
            RtcConfiguration::fromMap(map);
            ADD_FAILURE() << "accepted";
        } catch (const WebRtcError &error) {
            EXPECT_EQ(error.kind(), WebRtcErrorKind::Configuration);
        }
    }
}

} // namespace
} // namespace quelt::webrtc
