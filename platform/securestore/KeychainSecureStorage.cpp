#include "KeychainSecureStorage.h"

#include "SecureStorageException.h"

#include <qt6keychain/keychain.h>

#include <QCoroSignal>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

#include <memory>

namespace quelt {

namespace {

template <typename JobT>
std::unique_ptr<JobT> makeJob(const QString &service, const QString &key)
{
    auto job = std::make_unique<JobT>(service);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

} // namespace

KeychainSecureStorage::KeychainSecureStorage(QString service) : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStorage::read(const QString &key)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw SecureStorageException(QStringLiteral("read"), key, job->errorString());
    co_return job->textData();
}

QCoro::Task<> KeychainSecureStorage::write(const QString &key, const QString &value)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setTextData(value);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    if (job->error() != QKeychain::NoError)
        throw SecureStorageException(QStringLiteral("write"), key, job->errorString());
}

QCoro::Task<> KeychainSecureStorage::remove(const QString &key)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw SecureStorageException(QStringLiteral("remove"), key, job->errorString());
}

namespace {

using Attributes = QMap<QString, QString>;

const QString kSecretService = QStringLiteral("org.freedesktop.secrets");

QCoro::Task<QDBusMessage> callSecretService(QDBusMessage call)
{
    QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(call));
    if (!watcher.isFinished())
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    co_return watcher.reply();
}

} // namespace

QCoro::Task<std::map<QString, QString>> KeychainSecureStorage::findByPrefix(const QString &prefix)
{
    qDBusRegisterMetaType<Attributes>();
    // The keychain library marks each item with the service ("server") and
    // the entry's key ("user").
    QDBusMessage search = QDBusMessage::createMethodCall(kSecretService, QStringLiteral("/org/freedesktop/secrets"),
                                                         QStringLiteral("org.freedesktop.Secret.Service"),
                                                         QStringLiteral("SearchItems"));
    search << QVariant::fromValue(Attributes{{QStringLiteral("server"), m_service}});
    const QDBusMessage found = co_await callSecretService(search);
    if (found.type() != QDBusMessage::ReplyMessage || found.arguments().size() != 2)
        throw SecureStorageException(QStringLiteral("search"), prefix, found.errorMessage());
    QList<QDBusObjectPath> items = qdbus_cast<QList<QDBusObjectPath>>(found.arguments().at(0));
    items += qdbus_cast<QList<QDBusObjectPath>>(found.arguments().at(1));

    std::map<QString, QString> out;
    for (const QDBusObjectPath &item : items) {
        QDBusMessage get = QDBusMessage::createMethodCall(kSecretService, item.path(),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.freedesktop.Secret.Item") << QStringLiteral("Attributes");
        const QDBusMessage reply = co_await callSecretService(get);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            throw SecureStorageException(QStringLiteral("search"), prefix, reply.errorMessage());
        const QDBusVariant property = qdbus_cast<QDBusVariant>(reply.arguments().at(0));
        const Attributes attributes = qdbus_cast<Attributes>(property.variant());
        const QString key = attributes.value(QStringLiteral("user"));
        if (!key.startsWith(prefix) || out.count(key))
            continue;
        if (auto value = co_await read(key))
            out.emplace(key, *value);
    }
    co_return out;
}

} // namespace quelt
