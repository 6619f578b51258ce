// The records' JSON as the store and the bridge read and write it, and the
// session keys: Bech32 texts, boxes, and what each refuses.
#include "Bech32.h"
#include "TonConnectFixtures.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace quelt::kestrom::tonconnect {
namespace {

using test::rawAddress;
using test::remoteConnection;
using test::userFriendly;

// The record tests take JSON literals to typed values and back and compare them with exact
// expected shapes, and this helper parses those literals. Broken text or a top-level array gives
// an empty object and no error, so a slip in a literal shows up as missing members. The key tests
// generate their own SessionCrypto pairs, seal with one and open with the other, and then feed in
// altered boxes and texts that have to be refused. No test leaves state behind for another.
QJsonObject object(const char *json) { return QJsonDocument::fromJson(json).object(); }

TEST(TonConnectRecordsTest, ARemoteConnectionRoundTripsWithItsSessionAndRawAddress)
{
    const SessionCrypto session = SessionCrypto::generate();
    TonAppConnectionRemote connection = remoteConnection(QString(64, QLatin1Char('d')), session,
                                                         userFriendly(rawAddress('a')));
    // The fixture already holds an address reply at index 0. Adding a proof makes the list mix two
    // kinds of item, and both must survive the round trip.
    connection.replyItems.append(TonProofItemReplySuccess{
        TonProof{QStringLiteral("1700000000"), QStringLiteral("sig"), QStringLiteral("payload"),
                 TonProofDomain{11, QStringLiteral("dapp.example")}}});
    const QJsonObject json = toJson(TonAppConnection(connection));
    EXPECT_EQ(json.value(QStringLiteral("runtimeType")), QJsonValue(QStringLiteral("remote")));
    // The connection was built from the 48-character user-friendly text, yet the raw form is
    // written, so the stored value does not depend on how the address was spelled.
    EXPECT_EQ(json.value(QStringLiteral("walletAddress")), QJsonValue(rawAddress('a')));
    EXPECT_TRUE(json.value(QStringLiteral("sessionCrypto")).toString().startsWith(QStringLiteral("x25519_sk1")));
    EXPECT_EQ(json.value(QStringLiteral("replyItems")).toArray().at(0).toObject().value(QStringLiteral("address")),
              QJsonValue(rawAddress('a')));

    const TonAppConnection read = tonAppConnectionFromJson(json);
    const auto &remote = std::get<TonAppConnectionRemote>(read);
    EXPECT_EQ(remote, connection);
    EXPECT_EQ(remote.sessionCrypto.sessionId(), session.sessionId());
    // Equality of connections leaves the reply items and the manifest out, so a loss in either
    // would pass the comparison above and needs a check of its own.
    EXPECT_EQ(remote.replyItems, connection.replyItems);
    EXPECT_EQ(remote.manifest, connection.manifest);
    // Equal connections must hash equally, or a hashed container would not find one again after it
    // was read back from JSON.
    EXPECT_EQ(connectionHash(read), connectionHash(TonAppConnection(connection)));
    // The log form never carries the secret.
    EXPECT_FALSE(remote.toString().contains(session.toText()));
    EXPECT_TRUE(remote.toString().contains(session.sessionId()));

    // Equality is by client, session and wallet only; never across kinds.
    TonAppConnectionRemote renamed = connection;
    renamed.manifest.name = QStringLiteral("Other");
    EXPECT_EQ(TonAppConnection(renamed), TonAppConnection(connection));
    // The client id is the same and the wallet defaults to the same address, so the new session
    // alone makes the two unequal.
    TonAppConnectionRemote otherSession = remoteConnection(connection.clientId, SessionCrypto::generate());
    EXPECT_NE(TonAppConnection(otherSession), TonAppConnection(connection));
    const TonAppConnectionInjected injected{QStringLiteral("https://dapp.example"), {}, Address(rawAddress('a')),
                                            test::manifest()};
    EXPECT_NE(TonAppConnection(injected), TonAppConnection(connection));
}

TEST(TonConnectRecordsTest, ReadersRefuseWhatTheProtocolDoesNotAllow)
{
    const QString session = SessionCrypto::generate().toText();
    // This text has the members the remote reader needs but no `runtimeType`. The two connection
    // cases below differ from it by the tag alone.
    const QString goodRemote =
        QStringLiteral(R"({"clientId":"c","sessionCrypto":"%1","replyItems":[],"walletAddress":"%2",)"
                       R"("manifest":{"url":"u","name":"n","iconUrl":"i"}})")
            .arg(session, rawAddress('a'));
    QJsonObject untagged = QJsonDocument::fromJson(goodRemote.toUtf8()).object();
    // The member reader alone accepts it; the union needs the tag.
    EXPECT_NO_THROW(TonAppConnectionRemote::fromJson(untagged));
    // Inserting into the copy detaches it, so `untagged` stays without a tag for its own case.
    QJsonObject otherTag = untagged;
    otherTag.insert(QStringLiteral("runtimeType"), QStringLiteral("bridge"));

    // One input that must be refused. An empty `message` means that only the exception's type is
    // checked, while any other text must match in full. The read is kept as a function so that it
    // throws inside the loop's try block and not while the list is being built.
    struct Case {
        const char *what;
        std::function<void()> read;
        QString message;
    };
    // A missing tag is reported as "null" and a wrong one is quoted as it was found, so the
    // messages tell the two apart.
    const std::vector<Case> cases{
        {"a connection without runtimeType", [&] { tonAppConnectionFromJson(untagged); },
         QStringLiteral("Invalid union type \"null\"!")},
        {"a connection of another kind", [&] { tonAppConnectionFromJson(otherTag); },
         QStringLiteral("Invalid union type \"bridge\"!")},
        {"a network as a number",
         [] { TransactionPayload::fromJson(object(R"({"messages":[],"network":-239})")); }, {}},
        {"an unknown network", [] { TransactionPayload::fromJson(object(R"({"messages":[],"network":"-1"})")); }, {}},
        {"a message without amount",
         [] { TransactionPayload::fromJson(object(R"({"messages":[{"address":"0:00"}]})")); }, {}},
        {"an amount as a number",
         [] {
             // The address is a full raw one, so the number 5 in place of the text "5" is the only
             // thing left to refuse.
             TransactionPayload::fromJson(QJsonObject{
                 {QStringLiteral("messages"),
                  QJsonArray{QJsonObject{{QStringLiteral("address"), rawAddress('b')}, {QStringLiteral("amount"), 5}}}}});
         },
         {}},
        {"a request id as a number",
         [] { rpcRequestFromJson(object(R"({"id":5,"method":"sendTransaction","params":[]})")); }, {}},
        {"an unknown method", [] { rpcRequestFromJson(object(R"({"id":"5","method":"signMessage","params":[]})")); },
         QStringLiteral("Invalid union type \"signMessage\"!")},
        {"a parameter that is no text",
         [] { rpcRequestFromJson(object(R"({"id":"5","method":"sendTransaction","params":[{}]})")); }, {}},
        {"a reply item of another name", [] { connectItemReplyFromJson(object(R"({"name":"ton_nft"})")); },
         QStringLiteral("Invalid union type \"ton_nft\"!")},
    };
    // A reader that returns normally reaches ADD_FAILURE, which does not end the test, so the
    // remaining cases still run. Only TonConnectFormatError is caught, and an exception of another
    // type fails the test as well.
    for (const Case &c : cases) {
        try {
            c.read();
            ADD_FAILURE() << c.what << " was read";
        } catch (const TonConnectFormatError &error) {
            if (!c.message.isEmpty()) {
                EXPECT_EQ(QString::fromUtf8(error.what()), c.message) << c.what;
            }
        }
    }
    // The same read again, now for the parts of the error: which member was wrong and which union
    // was being read. The loop above already fails if nothing is thrown, so this block needs no
    // failure of its own.
    try {
        tonAppConnectionFromJson(otherTag);
    } catch (const TonConnectFormatError &error) {
        EXPECT_EQ(error.key(), QStringLiteral("runtimeType"));
        EXPECT_EQ(error.unionName(), QStringLiteral("TonAppConnection"));
    }
}

TEST(TonConnectRecordsTest, RequestsPayloadsAndAnswersHaveTheProtocolsShapes)
{
    // A disconnect may come without `params`. It reads as an empty list and is written with
    // `"params":[]`, so the output has a member that the input lacked.
    const auto disconnect = rpcRequestFromJson(object(R"({"id":"7","method":"disconnect"})"));
    EXPECT_EQ(std::get<DisconnectRpcRequest>(disconnect).params, QStringList{});
    // QJsonObject compares by names and values and not by the order of members, so the literals
    // here may list them in any order.
    EXPECT_EQ(toJson(disconnect), object(R"({"id":"7","params":[],"method":"disconnect"})"));

    const QString from = userFriendly(rawAddress('a'));
    const TransactionPayload payload = TransactionPayload::fromJson(QJsonObject{
        {QStringLiteral("messages"),
         QJsonArray{QJsonObject{{QStringLiteral("address"), userFriendly(rawAddress('b'))},
                                {QStringLiteral("amount"), QStringLiteral("1000")},
                                {QStringLiteral("payload"), QStringLiteral("te6")}}}},
        {QStringLiteral("valid_until"), 1700000000.9},
        {QStringLiteral("network"), QStringLiteral("-3")},
        {QStringLiteral("from"), from}});
    // A fractional time is accepted and cut, not rounded: 1700000000.9 becomes 1700000000.
    EXPECT_EQ(payload.validUntil, 1700000000);
    EXPECT_EQ(payload.network, TonNetwork::testnet);
    EXPECT_EQ(payload.from, Address(rawAddress('a')));
    const QJsonObject written = payload.toJson();
    EXPECT_EQ(written.value(QStringLiteral("from")), QJsonValue(rawAddress('a')));
    EXPECT_EQ(written.value(QStringLiteral("messages")).toArray().at(0).toObject().value(QStringLiteral("address")),
              QJsonValue(rawAddress('b')));
    // The network is text on the wire in both directions. The number -239 is refused in the test
    // above, and writing a number here would make our own output unreadable to us.
    EXPECT_EQ(written.value(QStringLiteral("network")), QJsonValue(QStringLiteral("-3")));
    // Reading the written form must change nothing more: the addresses are already raw and the
    // time is already whole.
    EXPECT_EQ(TransactionPayload::fromJson(written), payload);

    // JSON does not tell 123.0 from 123, so a number with a zero fraction has to pass as an
    // integer. The absent public key stays unset and is no reason to refuse the payload.
    const SignDataPayload signData = SignDataPayload::fromJson(object(R"({"schema_crc":123.0,"cell":"te6"})"));
    EXPECT_EQ(signData.schema, 123);
    EXPECT_EQ(signData.publicKey, std::nullopt);

    // The error code is written as its number, 300 for userDeclined and 1 for badRequest below,
    // and `runtimeType` names the alternative that the response holds.
    EXPECT_EQ(toJson(SendTransactionResponse(SendTransactionResponseError{
                  QStringLiteral("4"), TonConnectError{TonConnectErrorCode::userDeclined, QStringLiteral("no")}})),
              object(R"({"id":"4","error":{"code":300,"message":"no"},"runtimeType":"error"})"));
    EXPECT_EQ(toJson(SendTransactionResponse(SendTransactionResponseSuccess{QStringLiteral("4"), QStringLiteral("boc")})),
              object(R"({"id":"4","result":"boc","runtimeType":"success"})"));
    EXPECT_EQ(toJson(SignDataResponse(SignDataResponseError{
                  QStringLiteral("5"), TonConnectError{TonConnectErrorCode::badRequest, QStringLiteral("x")}})),
              object(R"({"id":"5","error":{"code":1,"message":"x"},"runtimeType":"error"})"));
    // The protocol numbers wallet events.
    EXPECT_EQ(DisconnectEvent{QStringLiteral("2")}.toJson(), object(R"({"id":2,"payload":{},"event":"disconnect"})"));
    EXPECT_EQ(tonNetworkToInt(TonNetwork::mainnet), -239);
}

TEST(TonConnectRecordsTest, Bech32FollowsTheStandardVectorsAndRefusesBrokenTexts)
{
    // Valid texts of the Bech32 standard (original checksum).
    for (const char *text : {"A12UEL5L", "a12uel5l", "abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw"}) {
        const auto decoded = bech32::decode(QString::fromLatin1(text));
        ASSERT_TRUE(decoded.has_value()) << text;
        // Encoding gives lower case, so "A12UEL5L" comes back as "a12uel5l" and the expected text
        // is lowered first.
        EXPECT_EQ(bech32::encode(decoded->humanReadablePart, decoded->data), QString::fromLatin1(text).toLower());
    }
    // After the separator come 32 data characters and 6 of checksum. The 32 carry 5 bits each, 160
    // bits in all, which makes the 20 bytes compared here.
    EXPECT_EQ(bech32::decode(QStringLiteral("abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw"))->data.toHex(),
              QByteArray("00443214c74254b635cf84653a56d7c675be77df"));
    // In order: a wrong checksum, mixed case, an empty prefix, a character outside the alphabet
    // (`b`), a control character, and a checksum one character short. The literal is split after
    // \x7f because the escape would otherwise take the following `d` and `e` as hex digits.
    for (const char *bad : {"a12uel5m", "A12uEL5L", "1qzzfhee", "a1b2c3d4", "abc1\x7f" "de", "li1dgmt3"})
        EXPECT_FALSE(bech32::decode(QString::fromLatin1(bad)).has_value()) << bad;
}

TEST(TonConnectRecordsTest, SessionKeysOpenTheirBoxesAndRefuseOtherKeysTamperingAndJunk)
{
    const SessionCrypto wallet = SessionCrypto::generate();
    const SessionCrypto dapp = SessionCrypto::generate();
    // A session id is the 32-byte public key as 64 lower-case hex digits, and restoring the secret
    // from its text must lead to the same id.
    EXPECT_EQ(wallet.sessionId().size(), 64);
    EXPECT_EQ(wallet.sessionId(), wallet.sessionId().toLower());
    EXPECT_EQ(SessionCrypto::fromText(wallet.toText()).sessionId(), wallet.sessionId());

    const QString text = QStringLiteral("{\"id\":\"1\",\"note\":\"Grüße ✓\"}");
    const QString boxed = wallet.encrypt(text, dapp.sessionId());
    // Opening takes the recipient's secret and the sender's id, since a box authenticates its
    // sender too.
    EXPECT_EQ(dapp.decrypt(boxed.toLatin1(), wallet.sessionId()), text);
    // A fresh nonce each time.
    EXPECT_NE(wallet.encrypt(text, dapp.sessionId()), boxed);

    QByteArray tampered = QByteArray::fromBase64(boxed.toLatin1());
    // Byte 30 lies past the 24-byte nonce, in the sealed part. The length and the base64 stay
    // valid, so the refusal has to come from authentication.
    tampered[30] = char(tampered[30] ^ 1);
    // The data passes the limit by one byte before base64 and by about a third after it, so it is
    // too long by either measure.
    const QByteArray oversized = QByteArray(SessionCrypto::kMaxMessageBytes + 1, 'x').toBase64();
    // Qt's default base64 decoder skips characters it does not know, so the box with one space
    // inside would open if the decoding were not strict. Twenty bytes cannot even fill the nonce.
    const std::vector<std::pair<const char *, QByteArray>> refused{
        {"a tampered box", tampered.toBase64()},
        {"base64 junk", "not*base64!"},
        {"white space inside", boxed.left(8).toLatin1() + ' ' + boxed.mid(8).toLatin1()},
        {"shorter than its nonce", QByteArray(20, 'a').toBase64()},
        {"over 1 MiB", oversized},
    };
    for (const auto &[what, message] : refused)
        EXPECT_THROW(dapp.decrypt(message, wallet.sessionId()), SessionCryptoError) << what;
    EXPECT_THROW(SessionCrypto::generate().decrypt(boxed.toLatin1(), wallet.sessionId()), SessionCryptoError);
    // "abcd" is proper hex but only 2 bytes long, while 64 times `g` has the right length but is
    // not hex, so length and alphabet are tested apart.
    EXPECT_THROW(wallet.encrypt(text, QStringLiteral("abcd")), SessionCryptoError);
    EXPECT_THROW(wallet.encrypt(text, QString(64, QLatin1Char('g'))), SessionCryptoError);

    const QByteArray key(32, '\x07');
    const QByteArray shortKey(31, '\x07');
    // Apart from the one without a checksum, these texts come from the encoder, so it is their
    // prefix or length that has to be refused. In the last, 400 bytes need 640 characters of 5
    // bits, which alone is more than 498.
    const std::vector<std::pair<const char *, QString>> badTexts{
        {"another prefix", bech32::encode(QStringLiteral("ed25519_sk"), key)},
        {"31 bytes", bech32::encode(SessionCrypto::kHumanReadablePart, shortKey)},
        {"33 bytes", bech32::encode(SessionCrypto::kHumanReadablePart, key + '\x01')},
        {"no checksum", QStringLiteral("x25519_sk1qqqqqq")},
        {"over 498 characters", bech32::encode(SessionCrypto::kHumanReadablePart, QByteArray(400, '\x01'))},
    };
    for (const auto &[what, bad] : badTexts)
        EXPECT_THROW(SessionCrypto::fromText(bad), SessionCryptoError) << what;
    // The same key with the right prefix and 32 bytes is accepted, which shows that the refusals
    // above do not come from the key's value.
    EXPECT_NO_THROW(SessionCrypto::fromText(bech32::encode(SessionCrypto::kHumanReadablePart, key)));
}

TEST(TonConnectRecordsTest, StrictBase64MatchesQtOnValidTextAndRefusesNonCanonicalText)
{
    // Lengths 1, 2 and 3 end in two, one and no padding signs, and 0 checks that empty text gives
    // empty bytes and not a refusal.
    for (int length : {0, 1, 2, 3, 4, 24, 40, 1000}) {
        QByteArray bytes(length, Qt::Uninitialized);
        // The array starts uninitialised, so every byte is set. The factor 37 is odd, so the
        // values run through all 256 bytes before they repeat, and length 1000 contains each of
        // them.
        for (int i = 0; i < length; ++i)
            bytes[i] = char((i * 37 + 11) & 0xff);
        EXPECT_EQ(decodeBase64(bytes.toBase64(), 1 << 20), bytes) << length;
        EXPECT_EQ(decodeBase64(bytes.toBase64(QByteArray::OmitTrailingEquals), 1 << 20), bytes) << length;
    }
    // "QUI=" is well-formed and holds the two bytes "AB", so only the limit of one byte makes it
    // fail.
    EXPECT_EQ(decodeBase64("QUI=", 1), std::nullopt);
    EXPECT_EQ(decodeBase64("QUJ=", 10), std::nullopt); // bits past the last byte
    // One character carries 6 bits, too few for a byte, so no valid text has this length.
    EXPECT_EQ(decodeBase64("Q", 10), std::nullopt);
    EXPECT_EQ(decodeBase64("QU-_", 10), std::nullopt); // the URL alphabet
}

} // namespace
} // namespace quelt::kestrom::tonconnect
