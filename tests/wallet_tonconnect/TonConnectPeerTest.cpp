// The protocol's own implementations as peers: @tonconnect/protocol's
// session boxes both ways, bech32 reading the stored secret, and
// eventsource-parser as the oracle of the event-stream reader.
#include "Bech32.h"
#include "SessionCrypto.h"
#include "SseMessage.h"

#include <NodePeer.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

namespace quelt::kestrom::tonconnect {
namespace {

// Each test puts the C++ code beside an independent implementation by way of this helper, which
// runs one JSON request through a new Node process and returns its JSON answer. The request goes
// in on standard input and the answer is read once the process has ended. No state survives
// between calls, so whatever a later call needs, such as the dApp's secret key, is passed again. A
// failed run comes back as an object with an `error` member, which a test can rule out or, for a
// box meant for another key, expect.
QJsonObject peer(const QJsonObject &request)
{
    QProcess process;
    process.setWorkingDirectory(QStringLiteral(QUELT_TONCONNECT_PEER_DIR));
    process.start(QStringLiteral("node"), {QStringLiteral(QUELT_TONCONNECT_PEER_DIR "/peer.mjs")});
    process.write(QJsonDocument(request).toJson(QJsonDocument::Compact));
    // A reader that waits for the end of its input would otherwise sit until the timeout below.
    process.closeWriteChannel();
    // The wait also returns false when node could not be started. The `error` member is there even
    // if standard error is empty, so callers look for it with contains() and not by its text.
    if (!process.waitForFinished(60'000) || process.exitCode() != 0)
        return QJsonObject{{QStringLiteral("error"), QString::fromUtf8(process.readAllStandardError())}};
    // Output that is not a JSON object gives an empty object here, so the comparison of an
    // expected member is what fails then.
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

TEST(TonConnectPeerTest, BoxesOpenBetweenTheWalletAndTheProtocolsSessionCrypto)
{
    const QJsonObject dapp = peer({{QStringLiteral("op"), QStringLiteral("keypair")}});
    ASSERT_FALSE(dapp.contains(QStringLiteral("error"))) << dapp.value(QStringLiteral("error")).toString().toStdString();
    const QString dappKey = dapp.value(QStringLiteral("publicKey")).toString();
    const SessionCrypto wallet = SessionCrypto::generate();
    // The check mark and the umlauts take several bytes in UTF-8, so a side that boxed Latin-1
    // text would not give back an equal string.
    const QString text = QStringLiteral("{\"id\":\"1\",\"result\":\"te6cc ✓ Grüße\"}");

    // The wallet seals for the dApp's public key. The peer opens with the matching secret and
    // takes the wallet's session id as the sender's public key.
    const QJsonObject opened = peer({{QStringLiteral("op"), QStringLiteral("decrypt")},
                                     {QStringLiteral("secretKey"), dapp.value(QStringLiteral("secretKey"))},
                                     {QStringLiteral("publicKey"), dappKey},
                                     {QStringLiteral("from"), wallet.sessionId()},
                                     {QStringLiteral("message"), wallet.encrypt(text, dappKey)}});
    EXPECT_EQ(opened.value(QStringLiteral("message")).toString(), text);

    const QJsonObject boxed = peer({{QStringLiteral("op"), QStringLiteral("encrypt")},
                                    {QStringLiteral("secretKey"), dapp.value(QStringLiteral("secretKey"))},
                                    {QStringLiteral("publicKey"), dappKey},
                                    {QStringLiteral("to"), wallet.sessionId()},
                                    {QStringLiteral("message"), text}});
    const QByteArray theirs = boxed.value(QStringLiteral("message")).toString().toLatin1();
    EXPECT_EQ(wallet.decrypt(theirs, dappKey), text);
    QByteArray tampered = QByteArray::fromBase64(theirs);
    // One flipped bit leaves the length and the base64 valid, so only the box's authentication can
    // refuse it.
    tampered[tampered.size() - 1] = char(tampered[tampered.size() - 1] ^ 0x20);
    EXPECT_THROW(wallet.decrypt(tampered.toBase64(), dappKey), SessionCryptoError);

    // Theirs refuses a box of ours meant for another key.
    const QJsonObject refused = peer({{QStringLiteral("op"), QStringLiteral("decrypt")},
                                      {QStringLiteral("secretKey"), dapp.value(QStringLiteral("secretKey"))},
                                      {QStringLiteral("publicKey"), dappKey},
                                      {QStringLiteral("from"), wallet.sessionId()},
                                      {QStringLiteral("message"), wallet.encrypt(text, SessionCrypto::generate().sessionId())}});
    EXPECT_TRUE(refused.contains(QStringLiteral("error")));
}

TEST(TonConnectPeerTest, Bech32ReadsTheStoredSecretAsWeDo)
{
    const SessionCrypto wallet = SessionCrypto::generate();
    const QString text = wallet.toText();
    const QJsonObject read = peer({{QStringLiteral("op"), QStringLiteral("bech32")}, {QStringLiteral("text"), text}});
    EXPECT_EQ(read.value(QStringLiteral("prefix")).toString(), QStringLiteral("x25519_sk"));
    // Both sides are compared as hex text, so the 32 bytes of the secret make the 64 characters
    // checked next.
    EXPECT_EQ(read.value(QStringLiteral("bytes")).toString().toLatin1(), bech32::decode(text)->data.toHex());
    EXPECT_EQ(read.value(QStringLiteral("bytes")).toString().size(), 64);
}

TEST(TonConnectPeerTest, TheEventStreamReaderAgreesWithEventsourceParser)
{
    // The bodies cover joined data lines, a field without a colon, comments, unknown fields, mixed
    // line ends, repeated blank lines and events without data. Only one space after the colon is
    // dropped, so "data:  two" yields " two".
    const std::vector<QByteArray> bodies{
        "data: a\ndata: b\n\n",
        "data\n\n",
        ": comment\ndata: x\n\n",
        "retry: 3000\ndata: x\n\n",
        "id: 1\r\nevent: message\rdata: {\"a\":1}\n\r\n",
        "data:  two\ndata:none\nfoo: bar\n\n",
        "id: 5\nevent: message\ndata: Grüße ✓ 🌍\n\ndata: after\n\n",
        "data: a\n\n\n\ndata: b\r\n\r\n",
        "event: heartbeat\n\nid: 2\ndata: x\n\n",
    };
    for (const QByteArray &body : bodies) {
        // Cut inside every character, CR LF included: at every third byte.
        QJsonArray chunks;
        std::vector<QByteArray> parts;
        for (qsizetype at = 0; at < body.size(); at += 3) {
            parts.push_back(body.mid(at, 3));
            // A chunk may end in the middle of a UTF-8 character, which JSON text cannot carry, so
            // the bytes travel as base64.
            chunks.append(QString::fromLatin1(parts.back().toBase64()));
        }
        const QJsonObject theirs = peer({{QStringLiteral("op"), QStringLiteral("sse")}, {QStringLiteral("chunks"), chunks}});
        ASSERT_FALSE(theirs.contains(QStringLiteral("error")));
        QJsonArray ours;
        // The reader has to hand over each event before the last addChunk returns, because the
        // comparison follows without running an event loop.
        ResponseBodyToSseMessageTransformer reader([&ours](SseMessage message) {
            // The browser algorithm drops an event without data; ours keeps
            // it (a heartbeat has none). Compared where both emit.
            if (message.data)
                ours.append(message.toJson());
        });
        for (const QByteArray &part : parts)
            reader.addChunk(part);
        // Comparing arrays checks the number, order and members of the events at once, so toJson
        // must name its members as the peer does.
        EXPECT_EQ(ours, theirs.value(QStringLiteral("events")).toArray()) << body.toStdString();
    }
}

} // namespace
} // namespace quelt::kestrom::tonconnect
