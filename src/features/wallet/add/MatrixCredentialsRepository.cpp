/*
 * Saves a chat login on the homeserver as an encrypted document and gets it back from the seed
 * phrase. Both directions derive a key pair from the words; reading uses it twice, for the lookup
 * key that finds the document and for the secret that opens it. The helpers turn exceptions into
 * empty optionals, so getMatrixCredentials can wipe the secret before it throws a typed failure.
 */
#include "MatrixCredentialsRepository.h"

#include "CryptoUtil.h"
#include "MatrixCredentialsCryptoUtils.h"
#include "SecureBytes.h"

#include <QLoggingCategory>

namespace quelt {

namespace {

Q_LOGGING_CATEGORY(lcCredentials, "quelt.wallet.credentials", QtInfoMsg)

using Type = MatrixCredentialsException::Type;
using walletcore::keystore::Keypair;

// The exception's text names its type; the cause never reaches the text,
// so no secret can either.
MatrixCredentialsException failure(Type type)
{
    // Indexed by the enum's numeric value, so the names must stand in the order in which Type
    // declares its values, and a new value needs a name here.
    static const char *const names[] = {"MatrixCredentialsExceptionType.invalidSeed",
                                        "MatrixCredentialsExceptionType.unknown",
                                        "MatrixCredentialsExceptionType.seedNotFound"};
    return MatrixCredentialsException(type, names[int(type)]);
}

std::optional<Keypair> keyPairOf(const QStringList &words)
{
    try {
        return CryptoUtil::getKeyPair(words);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<QString> lookupKeyOf(const Keypair &pair)
{
    try {
        return CryptoUtil::encryptPublicKey(pair);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<MatrixCredentials> decoded(const QString &encoded, const Keypair &pair)
{
    try {
        return MatrixCredentialsCryptoUtils::decodeCredentials(encoded, pair);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

MatrixCredentialsRepository::MatrixCredentialsRepository(ISynapseEverRepository &registry) : m_registry(registry) {}

QCoro::Task<> MatrixCredentialsRepository::setMatrixCredentials(QString password, QStringList words, QString userId)
{
    // Encoding comes before the request, so a phrase that gives no key pair throws with nothing
    // sent.
    QString body = MatrixCredentialsCryptoUtils::encodeSecrets(words, userId, password);
    crypto::wipe(password);
    for (QString &word : words)
        crypto::wipe(word);
    co_await m_registry.setSecrets(body);
}

QCoro::Task<MatrixCredentials> MatrixCredentialsRepository::getMatrixCredentials(QStringList words, QString server)
{
    std::optional<Keypair> pair = keyPairOf(words);
    for (QString &word : words)
        crypto::wipe(word);
    if (!pair)
        throw failure(Type::invalidSeed);
    const std::optional<QString> lookup = lookupKeyOf(*pair);
    if (!lookup) {
        crypto::wipe(pair->secret);
        throw failure(Type::unknown);
    }
    QString encoded;
    // A failed request is only noted here, because the secret must still be wiped before the
    // throw.
    bool fetched = true;
    try {
        encoded = co_await m_registry.getEncodedMatrixCredentials(*lookup, server);
    } catch (const std::exception &error) {
        // The error may quote the request, which carries the lookup key.
        Q_UNUSED(error)
        qCWarning(lcCredentials) << "getEncodedMatrixCredentials failed";
        fetched = false;
    }
    std::optional<MatrixCredentials> credentials;
    if (fetched)
        credentials = decoded(encoded, *pair);
    crypto::wipe(pair->secret);
    // A failed request, an empty reply and a box that does not open under this pair all end as
    // seedNotFound.
    if (!credentials)
        throw failure(Type::seedNotFound);
    co_return *credentials;
}

} // namespace quelt
