// The chat-login backup: the document an independent implementation
// (python3-cryptography) opens, its fixed lookup key per seed, and the
// typed failures of reading it back from the server.

#include "Await.h"
#include "CryptoUtil.h"
#include "MatrixCredentialsCryptoUtils.h"
#include "MatrixCredentialsRepository.h"
#include "SecretsRegistry.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using namespace quelt;
using quelt::test::documentOf;
using quelt::test::SecretsRegistry;

namespace {

// Both phrases are well-known valid BIP39 examples. Their last word carries the checksum, so
// changing a single word would most likely make them invalid seeds and send the tests down another
// path.
const QStringList abandonPhrase = QStringLiteral(
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about").split(' ');
const QStringList zooPhrase = QStringLiteral("zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong").split(' ');

// Waits for the task and hands back its result. An exception thrown inside the task comes out of
// this call, which readFailure and the EXPECT_ANY_THROW checks depend on.
template <typename T>
T run(QCoro::Task<T> task)
{
    return test::await(std::move(task));
}

// The failure type of a read, or nothing when it succeeded.
std::optional<MatrixCredentialsException::Type> readFailure(MatrixCredentialsRepository &repository,
                                                           const QStringList &words)
{
    // Catches the typed exception alone. The registry throws plain runtime_error, so if the
    // repository let one through untranslated, it would leave this function and fail the test.
    try {
        run(repository.getMatrixCredentials(words, QStringLiteral("example.org")));
        return std::nullopt;
    } catch (const MatrixCredentialsException &error) {
        return error.type();
    }
}

} // namespace

TEST(MatrixCredentialsTest, TheBackupDocumentOpensWithAnIndependentImplementation)
{
    // The ü and the quote are there on purpose: they show that the user id is sealed as UTF-8 and
    // that the password is escaped as JSON.
    const QString document =
        MatrixCredentialsCryptoUtils::encodeSecrets(abandonPhrase, QStringLiteral("@ü:example.org"), QStringLiteral("p\"w"));
    // Pins the written text itself, with "auth" first and no spaces. The parsed object can't show
    // this, since QJsonObject returns its keys sorted.
    EXPECT_TRUE(document.startsWith(QStringLiteral("{\"auth\":\""))) << document.toStdString();
    EXPECT_FALSE(document.contains(QLatin1Char(' ')));
    const QJsonObject object = documentOf(document);
    ASSERT_EQ(object.keys(), (QStringList{"auth", "auth_key"}));

    // The peer derives the key from the secret text, opens "auth", and reads
    // the Base64 login inside.
    const auto pair = CryptoUtil::getKeyPair(abandonPhrase);
    QProcess process;
    // Needs python3 at this path with its cryptography package. The script fixes the format: the
    // key is the SHA-256 of the secret's text, the first 12 bytes of the box are the nonce, the
    // rest is ciphertext with its tag, there is no associated data, and the opened text is Base64
    // once more.
    process.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral("-c"),
                   QStringLiteral("import sys, hashlib, base64\n"
                                  "from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305\n"
                                  "k = ChaCha20Poly1305(hashlib.sha256(sys.argv[1].encode()).digest())\n"
                                  "b = base64.b64decode(sys.argv[2], validate=True)\n"
                                  "sys.stdout.buffer.write(base64.b64decode(k.decrypt(b[:12], b[12:], None)))\n"),
                   pair.secret, object.value("auth").toString()});
    // Stops the test when the peer does not start or takes more than 30 seconds, as there would be
    // no complete output to compare.
    ASSERT_TRUE(process.waitForFinished(30'000));
    // Compared as bytes, so field order, spacing and escaping all count. When it differs, Python's
    // own error text is printed with the failure.
    EXPECT_EQ(process.readAllStandardOutput(), QByteArray("{\"userId\":\"@ü:example.org\",\"userPassword\":\"p\\\"w\"}"))
        << process.readAllStandardError().toStdString();

    EXPECT_EQ(MatrixCredentialsCryptoUtils::decodeCredentials(object.value("auth").toString(), pair),
              (MatrixCredentials{QStringLiteral("@ü:example.org"), QStringLiteral("p\"w")}));
}

TEST(MatrixCredentialsTest, BackupsOfOneSeedShareTheLookupKeyAndReadBackTheLatestLogin)
{
    SecretsRegistry registry;
    MatrixCredentialsRepository repository(registry);
    // The same seed and user with two passwords, then another seed: the first two bodies must meet
    // under one lookup key, the third must not.
    run(repository.setMatrixCredentials(QStringLiteral("first"), abandonPhrase, QStringLiteral("@u:host:8448")));
    run(repository.setMatrixCredentials(QStringLiteral("second"), abandonPhrase, QStringLiteral("@u:host:8448")));
    run(repository.setMatrixCredentials(QStringLiteral("other"), zooPhrase, QStringLiteral("@z:host")));
    // An assertion rather than an expectation, because the lines below index into the list.
    ASSERT_EQ(registry.bodies.size(), 3);
    const QJsonObject first = documentOf(registry.bodies[0]), second = documentOf(registry.bodies[1]);
    EXPECT_EQ(first.value("auth_key"), second.value("auth_key"));
    EXPECT_NE(first.value("auth"), second.value("auth"));
    EXPECT_NE(documentOf(registry.bodies[2]).value("auth_key"), first.value("auth_key"));
    // Neither the password "second" nor the host part of the user ids may be readable in what the
    // server is given.
    for (const QString &body : registry.bodies)
        EXPECT_FALSE(body.contains(QStringLiteral("second")) || body.contains(QStringLiteral("host")));

    // The registry files by lookup key, so the second write replaced the first and the read
    // returns "second".
    EXPECT_EQ(run(repository.getMatrixCredentials(abandonPhrase, QStringLiteral("example.org"))),
              (MatrixCredentials{QStringLiteral("@u:host:8448"), QStringLiteral("second")}));
    EXPECT_EQ(registry.askedServer, QStringLiteral("example.org"));
    EXPECT_EQ(run(repository.getMatrixCredentials(zooPhrase, QString())).userId, QStringLiteral("@z:host"));
}

TEST(MatrixCredentialsTest, ReadsThatFailAreTyped)
{
    using Type = MatrixCredentialsException::Type;
    const auto pair = CryptoUtil::getKeyPair(abandonPhrase);
    // Seals a chosen inner text under the right key, so a case can get past decryption and fail on
    // what lies inside. A well-formed inner text is itself Base64, which the cases add themselves.
    const auto seal = [&](const QByteArray &inner) {
        return QString::fromLatin1(CryptoUtil::encrypt(QString::fromLatin1(inner), crypto::SecureBytes::fromUtf8(pair.secret))
                                       .toBase64());
    };
    struct Case {
        const char *what;
        QStringList words;
        // Null and empty differ: a null answer lets the registry report that nothing is stored,
        // while an empty one is returned as the server's answer.
        QString answer; // null: nothing stored
        bool failRead;
        std::optional<Type> expected;
    };
    // A well-formed box made with the other phrase, so that the key is the one thing wrong with
    // it.
    const QString underOtherSeed = documentOf(MatrixCredentialsCryptoUtils::encodeSecrets(
                                                  zooPhrase, QStringLiteral("@u:h"), QStringLiteral("p")))
                                       .value("auth")
                                       .toString();
    // The cases go inwards layer by layer: phrase, server, Base64, box, key, inner Base64, JSON,
    // field types. The short box has 20 bytes, fewer than the 12 of the nonce and 16 of the tag
    // together. The good login at the end shows that the sealed cases fail for their content and
    // not for the way seal builds them.
    const Case cases[] = {
        {"not a phrase", QStringLiteral("one two three").split(' '), QString(), false, Type::invalidSeed},
        {"nothing stored", abandonPhrase, QString(), false, Type::seedNotFound},
        {"server error", abandonPhrase, QString(), true, Type::seedNotFound},
        {"not Base64", abandonPhrase, QStringLiteral("%%%"), false, Type::seedNotFound},
        {"empty answer", abandonPhrase, QStringLiteral(""), false, Type::seedNotFound},
        {"short box", abandonPhrase, QString::fromLatin1(QByteArray(20, 'x').toBase64()), false, Type::seedNotFound},
        {"sealed under another seed", abandonPhrase, underOtherSeed, false, Type::seedNotFound},
        {"inner text not Base64", abandonPhrase, seal("{not base64"), false, Type::seedNotFound},
        {"login not JSON", abandonPhrase, seal(QByteArray("[1,2]").toBase64()), false, Type::seedNotFound},
        {"password not a text", abandonPhrase, seal(QByteArray("{\"userId\":\"@u:h\",\"userPassword\":5}").toBase64()),
         false, Type::seedNotFound},
        {"a good login", abandonPhrase, seal(QByteArray("{\"userId\":\"@u:h\",\"userPassword\":\"p\"}").toBase64()),
         false, std::nullopt},
    };
    for (const Case &c : cases) {
        // A new registry for each case: with nothing stored, a null answer leads to the 404.
        SecretsRegistry registry;
        registry.answerOverride = c.answer;
        registry.failReads = c.failRead;
        MatrixCredentialsRepository repository(registry);
        EXPECT_EQ(readFailure(repository, c.words), c.expected) << c.what;
    }
}

TEST(MatrixCredentialsTest, ARefusedWriteFails)
{
    SecretsRegistry registry;
    // Makes setSecrets throw before it records the body. Unlike the reads above, a failed write is
    // not held to a particular exception type.
    registry.refuseWrites = true;
    MatrixCredentialsRepository repository(registry);
    EXPECT_ANY_THROW(run(repository.setMatrixCredentials(QStringLiteral("pw"), abandonPhrase, QStringLiteral("@u:h"))));
    EXPECT_ANY_THROW(run(repository.setMatrixCredentials(QStringLiteral("pw"), {QStringLiteral("bad")}, QStringLiteral("@u:h"))));
}
