#include <Redaction.h>

#include <QJsonArray>
#include <QDebug>
#include <QJsonDocument>
#include <QVariantMap>

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <random>

namespace quelt {
namespace {

TEST(RedactionTest, ScrubMasksSecretShapesInFreeText)
{
    const std::pair<const char *, const char *> cases[] = {
        {"GET https://hs.example/_matrix/client/v3/sync?since=s1&access_token=abc123&timeout=30000",
         "GET https://hs.example/_matrix/client/v3/sync?since=s1&access_token=<redacted>&timeout=30000"},
        {R"(login {"type":"m.login.password","password":"hunter\"2","user":"bob"})",
         R"(login {"type":"m.login.password","password":"<redacted>","user":"bob"})"},
        {R"({"Access_Token" : "syt_Ym9i_abc_123"})", R"({"Access_Token" : "<redacted>"})"},
        {"authorization: Bearer eyJ.hdr-sig_x", "authorization: <redacted>"},
        {"retrying with Bearer eyJ.hdr-sig_x now", "retrying with Bearer <redacted> now"},
        {"token syt_Ym9i_ZzJ3_0a1b2c leaked", "token <redacted> leaked"},
        {R"(decrypted {"msgtype":"m.text","body":"meet at 5"})", R"(decrypted {"msgtype":"m.text","body":"<redacted>"})"},
        {R"({"mnemonic":"draw motion powder"})", R"({"mnemonic":"<redacted>"})"},
        {"nothing secret here: token_count=3 tokens", "nothing secret here: token_count=3 tokens"},
    };
    for (const auto &[in, expected] : cases)
        EXPECT_EQ(Redaction::scrub(QString::fromUtf8(in)), QString::fromUtf8(expected)) << in;
}

// Secrets as they show up in real log lines: the key forms of several
// languages and printers, and bare secrets that carry no name at all.
TEST(RedactionTest, ScrubCoversKeyFormsAndBareSecretsInsideLongerText)
{
    const QString phrase12 =
        QStringLiteral("draw motion powder someone shoot fantasy sunny recycle steel name unveil opinion");
    const QString phrase24 = QStringLiteral(
        "lizard resource attract unveil legend box expect delay salad usual lawsuit seed crouch leisure allow "
        "humble special monitor frog shuffle faculty cave either toilet");
    const QString hexKey = QStringLiteral("db5da80d3bdeb607d17cf29d1c68489b5071637b3a0d8d747b7ad6ce7e89e5c0");
    const QString recovery = QStringLiteral("EsTe uHji shwa zFCM Uetu 5mNa BHK7 DoCG NbDH SViM CQK7 i3Ke");
    const QString quotedWords = QStringLiteral("\"") + phrase12.split(QLatin1Char(' ')).join(QStringLiteral("\", \"")) +
                                QStringLiteral("\"");

    struct Case {
        const char *name;
        QString in;
        QString expected;
    };
    const Case cases[] = {
        {"single-quoted key", QStringLiteral("{'password': 'hunter2', 'user': 'bob'}"),
         QStringLiteral("{'password': '<redacted>', 'user': 'bob'}")},
        {"QVariantMap print",
         QStringLiteral("params QMap((\"client_secret\", QVariant(QString, \"cs-1\"))(\"sid\", QVariant(QString, \"42\")))"),
         QStringLiteral("params QMap((\"client_secret\", QVariant(<redacted>))(\"sid\", QVariant(QString, \"42\")))")},
        {"QMap of strings print", QStringLiteral("QMap((\"password\", \"pw\")(\"user\", \"bob\"))"),
         QStringLiteral("QMap((\"password\", \"<redacted>\")(\"user\", \"bob\"))")},
        {"QJsonObject print", QStringLiteral("QJsonObject({\"id_access_token\":\"abc\",\"medium\":\"email\"})"),
         QStringLiteral("QJsonObject({\"id_access_token\":\"<redacted>\",\"medium\":\"email\"})")},
        {"key: value", QStringLiteral("login with password: hunter2\nnext line"),
         QStringLiteral("login with password: <redacted>\nnext line")},
        {"form body", QStringLiteral("client_secret=abc&sid=1&id_access_token=t0k"),
         QStringLiteral("client_secret=<redacted>&sid=1&id_access_token=<redacted>")},
        {"escaped JSON inside JSON", QStringLiteral(R"({"request":"{\"new_password\":\"s3cret\",\"logout\":true}"})"),
         QStringLiteral(R"({"request":"{\"new_password\":\"<redacted>\",\"logout\":true}"})")},
        {"recovery key after =", QStringLiteral("recovery_key=") + recovery + QStringLiteral(" next"),
         QStringLiteral("recovery_key=<redacted> next")},
        {"phrase after =", QStringLiteral("mnemonic=") + phrase12 + QStringLiteral("&x=1"),
         QStringLiteral("mnemonic=<redacted>&x=1")},
        {"pickle key", QStringLiteral("olm account_pickle=AbCdEf+/== stored"),
         QStringLiteral("olm account_pickle=<redacted> stored")},
        {"pickle field", QStringLiteral(R"({"pickleKey": "k3y", "session_pickle": "p1ckle"})"),
         QStringLiteral(R"({"pickleKey": "<redacted>", "session_pickle": "<redacted>"})")},
        {"cached secrets by their names",
         QStringLiteral(R"({"m.cross_signing.master": "bWFzdGVy", "m.megolm_backup.v1": "YmFja3Vw"})"),
         QStringLiteral(R"({"m.cross_signing.master": "<redacted>", "m.megolm_backup.v1": "<redacted>"})")},
        {"public keys upload stays", QStringLiteral(R"({"master_key": {"usage": ["master"]}})"),
         QStringLiteral(R"({"master_key": {"usage": ["master"]}})")},
        {"secret storage key", QStringLiteral(R"(cached {"secret_storage_key":"AAECAw=="})"),
         QStringLiteral(R"(cached {"secret_storage_key":"<redacted>"})")},
        {"seed array under its name", QStringLiteral("{\"seed\": [") + quotedWords + QStringLiteral("], \"n\": 1}"),
         QStringLiteral("{\"seed\": [<redacted>], \"n\": 1}")},
        {"unnamed word array", QStringLiteral("words [") + quotedWords + QStringLiteral("] end"),
         QStringLiteral("words [\"<redacted>\"] end")},
        {"Qt string list print", QStringLiteral("QList(") + quotedWords + QStringLiteral(")"),
         QStringLiteral("QList(\"<redacted>\")")},
        {"byte array seed",
         QStringLiteral("seed bytes [219, 93, 168, 13, 59, 222, 182, 7, 209, 124, 242, 157, 28, 104, 72, 155, 80] ok"),
         QStringLiteral("seed bytes [<redacted>] ok")},
        {"bare 12 words in a sentence", QStringLiteral("restoring ") + phrase12 + QStringLiteral(". Done"),
         QStringLiteral("restoring <redacted>. Done")},
        {"bare 24 words", QStringLiteral("phrase was ") + phrase24, QStringLiteral("phrase was <redacted>")},
        {"hex private key", QStringLiteral("derived ") + hexKey + QStringLiteral(" for wallet"),
         QStringLiteral("derived <redacted> for wallet")},
        {"0x hex key", QStringLiteral("key=0x") + hexKey, QStringLiteral("key=<redacted>")},
        {"grouped recovery key", QStringLiteral("backup recovery ") + recovery + QStringLiteral(", saved"),
         QStringLiteral("backup recovery <redacted>, saved")},
        {"ungrouped recovery key", QStringLiteral("k=") + QString(recovery).remove(QLatin1Char(' ')) + QStringLiteral("."),
         QStringLiteral("k=<redacted>.")},
        // Groups that decode like a key by chance must not eat into a real
        // key or a phrase that follows.
        {"chance groups before a recovery key", QStringLiteral("? EsTe EsTf LsTe ") + recovery + QStringLiteral(" y"),
         QStringLiteral("? <redacted> y")},
        {"word-like key start before a phrase", QStringLiteral("EsTessss ") + phrase12,
         QStringLiteral("EsTessss <redacted>")},
        {"refresh token", QStringLiteral("got syr_Ym9i_abc_1x2y"), QStringLiteral("got <redacted>")},
        {"key export block",
         QStringLiteral("export -----BEGIN MEGOLM SESSION DATA-----\nAXvB9k2+Qk0=\nc2Vzc2lvbg==\n"
                        "-----END MEGOLM SESSION DATA----- written"),
         QStringLiteral("export -----BEGIN MEGOLM SESSION DATA-----<redacted>-----END MEGOLM SESSION DATA----- written")},
        {"key export block in JSON",
         QStringLiteral(R"({"file":"-----BEGIN MEGOLM SESSION DATA-----\nAXvB9k2+Qk0=\n-----END MEGOLM SESSION DATA-----\n"})"),
         QStringLiteral(R"({"file":"-----BEGIN MEGOLM SESSION DATA-----<redacted>-----END MEGOLM SESSION DATA-----\n"})")},
        {"key export block cut off", QStringLiteral("-----BEGIN MEGOLM SESSION DATA-----\nAXvB9k2+Qk0=\nc2Vz"),
         QStringLiteral("-----BEGIN MEGOLM SESSION DATA-----<redacted>")},
        {"phrase after a name, over two lines",
         QStringLiteral("mnemonic: ") + phrase12.section(QLatin1Char(' '), 0, 2) + QStringLiteral("\n") +
             phrase12.section(QLatin1Char(' '), 3) + QStringLiteral("\n42 rows"),
         QStringLiteral("mnemonic: <redacted>\n42 rows")},
        {"numbered phrase",
         [&] {
             QString numbered;
             const QStringList words = phrase12.split(QLatin1Char(' '));
             for (int i = 0; i < words.size(); ++i)
                 numbered += QStringLiteral("%1. %2 ").arg(i + 1).arg(words.at(i));
             return QStringLiteral("words: \n") + numbered.trimmed();
         }(),
         QStringLiteral("words: \n1. <redacted>")},
        {"byte list printed by Qt",
         QStringLiteral("seed QList(219, 93, 168, 13, 59, 222, 182, 7, 209, 124, 242, 157, 28, 104, 72, 155) ok"),
         QStringLiteral("seed QList(<redacted>) ok")},
        {"recovery key grouped by tabs", QStringLiteral("key ") + QString(recovery).replace(QLatin1Char(' '), QLatin1Char('\t')),
         QStringLiteral("key <redacted>")},
        {"api key", QStringLiteral("gif api_key=AbCdEf12&q=cat"), QStringLiteral("gif api_key=<redacted>&q=cat")},
        {"bare key field", QStringLiteral(R"(secret {"name":"m.megolm_backup.v1","key":"c2VjcmV0S2V5"})"),
         QStringLiteral(R"(secret {"name":"m.megolm_backup.v1","key":"<redacted>"})")},
        {"bare key parameter", QStringLiteral("import key=c2VjcmV0S2V5 done"), QStringLiteral("import key=<redacted> done")},
        {"recovery code", QStringLiteral(R"({"recovery_code": "ABCD-1234-EFGH"})"),
         QStringLiteral(R"({"recovery_code": "<redacted>"})")},
        {"secret storage ciphertext",
         QStringLiteral(R"({"encrypted":{"k1":{"iv":"aXY=","ciphertext":"Y2lwaGVy","mac":"bWFj"}}})"),
         QStringLiteral(R"({"encrypted":{"k1":{"iv":"aXY=","ciphertext":"<redacted>","mac":"bWFj"}}})")},
        {"encrypted body", QStringLiteral(R"("encrypted":{"ciphertext":"Y2lwaGVy"})"),
         QStringLiteral(R"("encrypted":{"ciphertext":"<redacted>"})")},
        {"olm ciphertext", QStringLiteral(R"({"ciphertext":{"curveKey":{"type":0,"body":"b2xt"}}})"),
         QStringLiteral(R"({"ciphertext":{"curveKey":{"type":0,"body":"<redacted>"}}})")},
        // What must stay: short word runs, raw wallet addresses, short hex,
        // text that only names a secret.
        {"eleven words stay", phrase12.section(QLatin1Char(' '), 0, 10), phrase12.section(QLatin1Char(' '), 0, 10)},
        {"raw address stays", QStringLiteral("to 0:") + hexKey, QStringLiteral("to 0:") + hexKey},
        {"event id and hash stay", QStringLiteral("event $abc:x sha 2d711642b726b044 wrong password given"),
         QStringLiteral("event $abc:x sha 2d711642b726b044 wrong password given")},
        {"C++ scope stays", QStringLiteral("Redaction::secret called"), QStringLiteral("Redaction::secret called")},
        {"sync token stays", QStringLiteral("since=s72594_4483&next_batch: s9"),
         QStringLiteral("since=s72594_4483&next_batch: s9")},
        {"null stays", QStringLiteral(R"({"refresh_token": null})"), QStringLiteral(R"({"refresh_token": null})")},
        {"names of keys stay", QStringLiteral(R"({"key_id":"m.secret_storage.key.abc","keys":{"ed25519:D":"pub"}})"),
         QStringLiteral(R"({"key_id":"m.secret_storage.key.abc","keys":{"ed25519:D":"pub"}})")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Redaction::scrub(c.in), c.expected) << c.name;
}

TEST(RedactionTest, BoundedScrubCutsHugeTextWithoutShowingHalfASecret)
{
    const QString phrase12 =
        QStringLiteral("draw motion powder someone shoot fantasy sunny recycle steel name unveil opinion");
    // The cut goes through a phrase, a quoted password and a hex key.
    struct Case {
        const char *name;
        QString secretPart;
        QString text;
    };
    const QString filler(100, QLatin1Char('x'));
    const Case cases[] = {
        {"phrase", QStringLiteral("powder"), filler + QStringLiteral(" ") + phrase12},
        {"password", QStringLiteral("hunter"), filler + QStringLiteral(R"( {"password":"hunterhunterhunter"})")},
        {"hex", QStringLiteral("db5da80d"),
         filler + QStringLiteral(" db5da80d3bdeb607d17cf29d1c68489b5071637b3a0d8d747b7ad6ce7e89e5c0")},
    };
    for (const auto &c : cases) {
        const qsizetype limit = c.text.indexOf(c.secretPart) + c.secretPart.size() + 3;
        const QString out = Redaction::scrubBounded(c.text, limit);
        EXPECT_FALSE(out.contains(c.secretPart)) << c.name << ": " << out.toStdString();
        EXPECT_TRUE(out.startsWith(filler)) << c.name;
        EXPECT_TRUE(out.contains(QStringLiteral("[cut: %1 characters in all]").arg(c.text.size()))) << c.name;
    }
    // 40 MB of server text shrinks to the limit and a marker.
    const QString huge = QStringLiteral(R"({"errcode":"M_UNKNOWN","error":")") + QString(40 * 1024 * 1024, QLatin1Char('e'));
    const QString out = Redaction::scrubBounded(huge, 4096);
    EXPECT_LT(out.size(), 4200);
    EXPECT_TRUE(out.startsWith(QStringLiteral(R"({"errcode":"M_UNKNOWN")")));
    EXPECT_EQ(Redaction::scrubBounded(QStringLiteral("short password=x"), 4096), QStringLiteral("short password=<redacted>"));
}

// Whatever surrounds a secret (quotes, brackets, other keys, escapes, other
// scripts, cut-off fragments), the scanner ends and the secret is masked.
// What Qt itself prints for maps, JSON and lists, scrubbed: the printer's
// real output, not a hand-written imitation of it.
TEST(RedactionTest, QtDebugPrintsOfMapsJsonAndListsAreScrubbed)
{
    const QString phrase =
        QStringLiteral("draw motion powder someone shoot fantasy sunny recycle steel name unveil opinion");
    auto print = [](const auto &value) {
        QString text;
        QDebug(&text) << value;
        return text;
    };
    const QVariantMap variantMap{{QStringLiteral("password"), QStringLiteral("hunter2")},
                                 {QStringLiteral("user"), QStringLiteral("bob")}};
    const QVariantHash variantHash{{QStringLiteral("client_secret"), QStringLiteral("cs-123")}};
    const QMap<QString, QString> stringMap{{QStringLiteral("access_token"), QStringLiteral("tok-456")}};
    const QJsonObject json{{QStringLiteral("id_access_token"), QStringLiteral("idtok-789")},
                           {QStringLiteral("seed"), QJsonArray::fromStringList(phrase.split(QLatin1Char(' ')))}};
    const QVariantMap nested{{QStringLiteral("mnemonic"), phrase.split(QLatin1Char(' '))}};
    struct Case {
        QString printed;
        QStringList secrets;
        QString kept;
    };
    const Case cases[] = {
        {print(variantMap), {QStringLiteral("hunter2")}, QStringLiteral("bob")},
        {print(variantHash), {QStringLiteral("cs-123")}, QStringLiteral("client_secret")},
        {print(stringMap), {QStringLiteral("tok-456")}, QStringLiteral("access_token")},
        {print(json), {QStringLiteral("idtok-789"), QStringLiteral("powder")}, QStringLiteral("id_access_token")},
        {print(nested), {QStringLiteral("powder"), QStringLiteral("opinion")}, QStringLiteral("mnemonic")},
        {print(phrase.split(QLatin1Char(' '))), {QStringLiteral("powder")}, QString()},
    };
    for (const auto &c : cases) {
        const QString out = Redaction::scrub(c.printed);
        for (const QString &secret : c.secrets)
            EXPECT_FALSE(out.contains(secret)) << c.printed.toStdString() << "\n-> " << out.toStdString();
        EXPECT_TRUE(out.contains(c.kept)) << out.toStdString();
        EXPECT_TRUE(out.contains(Redaction::mask)) << out.toStdString();
    }
}

TEST(RedactionTest, SecretsAreMaskedInRandomSurroundings)
{
    const QString secrets[] = {
        QStringLiteral("db5da80d3bdeb607d17cf29d1c68489b5071637b3a0d8d747b7ad6ce7e89e5c0"),
        QStringLiteral("EsTe uHji shwa zFCM Uetu 5mNa BHK7 DoCG NbDH SViM CQK7 i3Ke"),
        QStringLiteral("draw motion powder someone shoot fantasy sunny recycle steel name unveil opinion"),
        QStringLiteral("syt_c2Nhbg_QmFzZTY0_1x2Y3z"),
    };
    // Parts that must not show either: half a secret is a leak too.
    const QStringList parts[] = {
        {QStringLiteral("d17cf29d1c68"), QStringLiteral("7ad6ce7e89e5c0")},
        {QStringLiteral("shwa zFCM"), QStringLiteral("CQK7 i3Ke")},
        {QStringLiteral("motion powder"), QStringLiteral("sunny recycle"), QStringLiteral("unveil opinion")},
        {QStringLiteral("QmFzZTY0")},
    };
    const QString fragments[] = {
        QStringLiteral("\""), QStringLiteral("'"), QStringLiteral("\\\""), QStringLiteral("{"), QStringLiteral("}"),
        QStringLiteral("["), QStringLiteral("]"), QStringLiteral("("), QStringLiteral(")"), QStringLiteral(":"),
        QStringLiteral("="), QStringLiteral(","), QStringLiteral("&"), QStringLiteral("\n"), QStringLiteral("password"),
        QStringLiteral("token"), QStringLiteral("QVariant("), QStringLiteral("null"), QStringLiteral("Bearer"),
        QStringLiteral("0:"), QStringLiteral("0x"), QStringLiteral("Es"), QStringLiteral("abandon"),
        QStringLiteral("zoo"), QStringLiteral("12"), QStringLiteral("255,"), QStringLiteral("ff"), QStringLiteral("."),
        QStringLiteral("Привет"), QStringLiteral("😀"), QStringLiteral("sy"), QStringLiteral("\\"), QStringLiteral("a_b-c"),
    };
    std::mt19937 random(20261217);
    auto surroundings = [&] {
        QString text;
        const int count = int(random() % 12);
        for (int i = 0; i < count; ++i) {
            text += fragments[random() % std::size(fragments)];
            if (random() % 3 == 0)
                text += QLatin1Char(' ');
        }
        return text;
    };
    for (int round = 0; round < 4000; ++round) {
        const QString &secret = secrets[round % std::size(secrets)];
        const QString text = surroundings() + QLatin1Char(' ') + secret + QLatin1Char(' ') + surroundings();
        const QString out = Redaction::scrub(text);
        for (const QString &part : parts[round % std::size(secrets)])
            EXPECT_FALSE(out.contains(part)) << text.toStdString() << "\n-> " << out.toStdString();
        // Noise alone never grows into something else than masks and text.
        const QString noise = surroundings() + surroundings();
        EXPECT_LE(Redaction::scrub(noise).size(), noise.size() + 8 * Redaction::mask.size());
        const qsizetype limit = qsizetype(random() % 120);
        const QString bounded = Redaction::scrubBounded(text, limit);
        for (const QString &part : parts[round % std::size(secrets)])
            EXPECT_FALSE(bounded.contains(part)) << text.toStdString() << "\n-> " << bounded.toStdString();
        EXPECT_LE(bounded.size(), limit + 48) << "masks must not push a cut text past its bound";
    }
}

TEST(RedactionTest, JsonAndUrlRedactionReachEveryDepth)
{
    const QJsonObject in = QJsonDocument::fromJson(R"({
        "user": "bob",
        "auth": {"type": "m.login.password", "password": "pw"},
        "keys": [{"recovery_key": "EsT1 abcd"}, {"name": "x"}],
        "refresh_token": null
    })").object();
    const QJsonObject out = Redaction::redactJson(in);
    EXPECT_EQ(out[QStringLiteral("user")].toString(), QStringLiteral("bob"));
    EXPECT_EQ(out[QStringLiteral("auth")][QStringLiteral("password")].toString(), Redaction::mask);
    EXPECT_EQ(out[QStringLiteral("auth")][QStringLiteral("type")].toString(), QStringLiteral("m.login.password"));
    EXPECT_EQ(out[QStringLiteral("keys")][0][QStringLiteral("recovery_key")].toString(), Redaction::mask);
    EXPECT_EQ(out[QStringLiteral("keys")][1][QStringLiteral("name")].toString(), QStringLiteral("x"));
    EXPECT_TRUE(out[QStringLiteral("refresh_token")].isNull());

    const QUrl url(QStringLiteral("https://hs.example/media?width=32&access_token=s%26cret&a=b"));
    const QUrl redacted = Redaction::redactUrl(url);
    EXPECT_FALSE(redacted.toString().contains(QStringLiteral("cret")));
    EXPECT_TRUE(redacted.toString().contains(QStringLiteral("width=32")));
    EXPECT_TRUE(redacted.toString().contains(QStringLiteral("a=b")));
    EXPECT_EQ(Redaction::secret(QStringLiteral("hunter2")), Redaction::mask);
}

} // namespace
} // namespace quelt
