#include "TonConnectStorageService.h"

#include "IEncryptedKeyValueStore.h"
#include "JsonContainer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcTonConnectStore, "quelt.wallet.tonconnect.store")

namespace quelt::kestrom {

namespace {

std::optional<TonConnectStorageService::Connections> parseConnections(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    TonConnectStorageService::Connections out;
    for (const QJsonValue &item : document.array()) {
        if (!item.isObject())
            return std::nullopt;
        out.append(item.toObject());
    }
    return out;
}

QString encodeConnections(const TonConnectStorageService::Connections &connections)
{
    QJsonArray array;
    for (const QJsonObject &connection : connections)
        array.append(connection);
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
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
    auto connections = parseConnections(*stored);
    if (!connections) {
        qCWarning(lcTonConnectStore) << "Failed to read connections";
        co_await m_encrypted.remove(kContainer, kConnectionsKey);
        co_return Connections{};
    }
    m_connections.add(*connections);
    co_return *connections;
}

QCoro::Task<void> TonConnectStorageService::removeConnection(QJsonObject connection)
{
    Connections rest = co_await readConnections();
    rest.removeAll(connection);
    m_connections.add(rest);
    co_await m_encrypted.set(kContainer, kConnectionsKey, encodeConnections(rest));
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
