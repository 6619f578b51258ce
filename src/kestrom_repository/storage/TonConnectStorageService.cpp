#include "TonConnectStorageService.h"

#include "IEncryptedKeyValueStore.h"
#include "JsonContainer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <SecureBytes.h>

Q_LOGGING_CATEGORY(lcTonConnectStore, "quelt.wallet.tonconnect.store")

namespace quelt::kestrom {

namespace {

std::optional<TonConnectStorageService::Connections> parseConnections(const QString &text, QString *why)
{
    QByteArray bytes = text.toUtf8();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    crypto::wipe(bytes);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        *why = QStringLiteral("not a JSON list");
        return std::nullopt;
    }
    TonConnectStorageService::Connections out;
    try {
        for (const QJsonValue &item : document.array())
            out.append(tonconnect::tonAppConnectionFromJson(item));
    } catch (const std::exception &failure) {
        *why = QString::fromUtf8(failure.what());
        return std::nullopt;
    }
    return out;
}

// The text holds session secrets: the caller wipes it once written.
QString encodeConnections(const TonConnectStorageService::Connections &connections)
{
    QJsonArray array;
    for (const tonconnect::TonAppConnection &connection : connections)
        array.append(tonconnect::toJson(connection));
    QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Compact);
    QString text = QString::fromUtf8(bytes);
    crypto::wipe(bytes);
    return text;
}

} // namespace

TonConnectStorageService::TonConnectStorageService(json::JsonContainerStore &containers,
                                                   IEncryptedKeyValueStore &encrypted)
    : m_containers(containers), m_encrypted(encrypted)
{
}

json::JsonContainer &TonConnectStorageService::container() { return m_containers.open(kContainer); }

QCoro::Task<void> TonConnectStorageService::init()
{
    json::JsonContainer &store = container();
    const QJsonValue legacy = store.read(kConnectionsKey);
    if (legacy.isNull())
        co_return;
    // Written to the encrypted store before it leaves the file.
    if (legacy.isArray()) {
        const auto existing = co_await m_encrypted.get(kContainer, kConnectionsKey);
        if (!existing.has_value()) {
            const QString connections =
                QString::fromUtf8(QJsonDocument(legacy.toArray()).toJson(QJsonDocument::Compact));
            co_await m_encrypted.set(kContainer, kConnectionsKey, connections);
        }
    }
    store.remove(kConnectionsKey);
    store.flush();
}

QCoro::Task<TonConnectStorageService::Connections> TonConnectStorageService::readConnections()
{
    const auto stored = co_await m_encrypted.get(kContainer, kConnectionsKey);
    if (!stored) {
        m_connections.add(Connections{});
        co_return Connections{};
    }
    QString text = *stored;
    QString why;
    auto connections = parseConnections(text, &why);
    crypto::wipe(text);
    if (!connections) {
        qCWarning(lcTonConnectStore) << "Failed to read connections:" << why;
        co_await m_encrypted.remove(kContainer, kConnectionsKey);
        co_return Connections{};
    }
    m_connections.add(*connections);
    co_return *connections;
}

QCoro::Task<void> TonConnectStorageService::addConnection(tonconnect::TonAppConnection connection)
{
    Connections all = co_await readConnections();
    all.removeAll(connection);
    all.append(std::move(connection));
    QString text = encodeConnections(all);
    co_await m_encrypted.set(kContainer, kConnectionsKey, text);
    crypto::wipe(text);
    m_connections.add(all);
}

QCoro::Task<void> TonConnectStorageService::removeConnection(tonconnect::TonAppConnection connection)
{
    Connections rest = co_await readConnections();
    rest.removeAll(connection);
    m_connections.add(rest);
    QString text = encodeConnections(rest);
    co_await m_encrypted.set(kContainer, kConnectionsKey, text);
    crypto::wipe(text);
}

QCoro::Task<void> TonConnectStorageService::clearConnections()
{
    co_await m_encrypted.remove(kContainer, kConnectionsKey);
}

std::optional<QString> TonConnectStorageService::readLastEventId()
{
    const QJsonValue id = container().read(kLastEventIdKey);
    return id.isString() ? std::optional(id.toString()) : std::nullopt;
}

void TonConnectStorageService::saveLastEventId(const QString &id) { container().write(kLastEventIdKey, id); }

QString TonConnectStorageService::getEventId()
{
    if (!m_eventId) {
        const QJsonValue stored = container().read(kEventIdKey);
        m_eventId = stored.isDouble() ? qint64(stored.toDouble()) : 1;
    }
    ++*m_eventId;
    container().write(kEventIdKey, double(*m_eventId));
    return QString::number(*m_eventId);
}

QCoro::Task<void> TonConnectStorageService::clear()
{
    container().erase();
    co_await m_encrypted.remove(kContainer, kConnectionsKey);
}

} // namespace quelt::kestrom
