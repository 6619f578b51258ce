#include "SynapseStorageRepository.h"

#include "CryptoError.h"
#include "CryptoUtil.h"
#include "EverApiException.h"
#include "EverJson.h"
#include "LogEverErrorHandler.h"

#include <QJsonObject>

namespace quelt {

namespace {

using Kind = EverApiException::Kind;
using crypto::SecureBytes;

// Built outside the coroutines: GCC 12 miscompiles some temporaries inside
// a coroutine body.
QByteArray entryPath(const QString &key) { return "_ever/user-settings/kv/" + EverHttp::pathSegment(key); }

} // namespace

SynapseStorageRepository::SynapseStorageRepository(IHomeserverSession &session, matrix::IHttpTransport &transport,
                                                   Clock &clock, IWalletSeedSource &seeds,
                                                   std::shared_ptr<IEverErrorHandler> errorHandler,
                                                   std::chrono::milliseconds answerLimit)
    : m_session(session), m_transport(transport), m_clock(clock), m_seeds(seeds),
      m_errorHandler(errorHandler ? std::move(errorHandler) : std::make_shared<LogEverErrorHandler>()),
      m_answerLimit(answerLimit)
{
}

SecureBytes SynapseStorageRepository::secretKeyText(const QStringList &words)
{
    walletcore::keystore::Keypair pair = CryptoUtil::getKeyPair(words);
    SecureBytes text = SecureBytes::fromUtf8(pair.secret);
    crypto::wipe(pair.secret);
    return text;
}

QString SynapseStorageRepository::encrypt(const SecureBytes &secretKeyText, const QString &value)
{
    return QString::fromLatin1(CryptoUtil::encrypt(value, secretKeyText).toBase64());
}

QString SynapseStorageRepository::decrypt(const SecureBytes &secretKeyText, const QString &stored)
{
    const auto decoded = QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw crypto::CryptoError("the stored value is not Base64");
    return CryptoUtil::decrypt(*decoded, secretKeyText);
}

void SynapseStorageRepository::report(const QString &operation, std::exception_ptr error)
{
    m_errorHandler->handleError(QStringLiteral("SynapseStorageRepository.") + operation, error);
}

matrix::HttpRequest SynapseStorageRepository::request(const QByteArray &method, const QString &key) const
{
    const auto session = m_session.activeSession();
    if (!session)
        throw EverApiException(Kind::NoSession, QStringLiteral("no active client"));
    const QUrl url = EverHttp::resolve(session->homeserver(), entryPath(key));
    if (url.isEmpty())
        throw EverApiException(Kind::NoSession, QStringLiteral("the active client has no homeserver address"));
    if (!session->isSignedIn())
        throw EverApiException(Kind::NoSession, QStringLiteral("the active client has no access token"));
    matrix::HttpRequest request;
    request.method = method;
    request.url = url;
    if (!session->authorize(request))
        throw EverApiException(Kind::NoSession, QStringLiteral("the address is not on the active homeserver"));
    return request;
}

QCoro::Task<std::optional<SecureBytes>> SynapseStorageRepository::keyText(QString password)
{
    try {
        auto words = co_await m_seeds.currentSeedPhrase(password);
        crypto::wipe(password);
        if (!words)
            co_return std::nullopt;
        SecureBytes text = secretKeyText(*words);
        for (QString &word : *words)
            crypto::wipe(word);
        co_return std::optional<SecureBytes>(std::move(text));
    } catch (...) {
        crypto::wipe(password);
        report(QStringLiteral("keyPair"), std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<bool> SynapseStorageRepository::setValue(QString key, QString password, QString value)
{
    try {
        const auto secret = co_await keyText(std::move(password));
        if (!secret) {
            crypto::wipe(value);
            co_return false;
        }
        const QString stored = encrypt(*secret, value);
        crypto::wipe(value);
        matrix::HttpRequest put = request("PUT", key);
        put.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/plain; charset=utf-8")));
        put.body = stored.toUtf8();
        const auto answer = co_await EverHttp::send(m_transport, m_clock, std::move(put), m_answerLimit);
        co_return answer.status == 200;
    } catch (...) {
        crypto::wipe(value);
        report(QStringLiteral("setValue"), std::current_exception());
    }
    co_return false;
}

QCoro::Task<std::optional<QString>> SynapseStorageRepository::fetch(QString key)
{
    try {
        const auto answer = co_await EverHttp::send(m_transport, m_clock, request("GET", key), m_answerLimit);
        const auto object = EverJson::objectOrNull(EverJson::parse(answer.body));
        if (!object)
            co_return std::nullopt;
        co_return EverJson::optionalString(*object, QStringLiteral("value"));
    } catch (...) {
        report(QStringLiteral("getValue"), std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> SynapseStorageRepository::getValue(QString key, QString password)
{
    const auto stored = co_await fetch(std::move(key));
    if (!stored) {
        // Nothing to decrypt: the seed is not unlocked for nothing.
        crypto::wipe(password);
        co_return std::nullopt;
    }
    const auto secret = co_await keyText(std::move(password));
    if (!secret)
        co_return std::nullopt;
    try {
        co_return decrypt(*secret, *stored);
    } catch (...) {
        report(QStringLiteral("getValue"), std::current_exception());
    }
    co_return std::nullopt;
}

} // namespace quelt
