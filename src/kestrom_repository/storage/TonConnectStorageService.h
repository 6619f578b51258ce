#pragma once

#include "AbstractStorageService.h"

#include <TonConnectRecords.h>

#include <ValueStream.h>

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace quelt::json {
class JsonContainer;
class JsonContainerStore;
} // namespace quelt::json

namespace quelt::kestrom {

class IEncryptedKeyValueStore;

// The TON Connect applications the wallet is connected to, the id of the
// last bridge event received and the counter that numbers the events the
// wallet sends. The connections hold session secrets and so live in the
// encrypted store; the event ids live in the container.
class TonConnectStorageService final : public AbstractStorageService {
public:
    using Connections = QList<tonconnect::TonAppConnection>;
    static inline const QString kContainer = QStringLiteral("ton_connect_storage_service");
    static inline const QString kConnectionsKey = QStringLiteral("connections");
    static inline const QString kLastEventIdKey = QStringLiteral("last_event_id");
    static inline const QString kEventIdKey = QStringLiteral("event_id");

    TonConnectStorageService(json::JsonContainerStore &containers, IEncryptedKeyValueStore &encrypted);

    // Opens the container; connections an older layout kept in it move to
    // the encrypted store.
    QCoro::Task<void> init() override;
    QCoro::Task<void> clear() override;

    // The stored connections, published. A list of which any connection
    // does not read is removed, and an empty list returned without
    // publishing.
    QCoro::Task<Connections> readConnections();
    // Adds `connection`, in place of an equal one already stored (the same
    // session of the same dApp and wallet), and publishes the list.
    QCoro::Task<void> addConnection(tonconnect::TonAppConnection connection);
    // Keeps every connection not equal to `connection` (client id, session
    // id and wallet address; origin and wallet address), and publishes them.
    QCoro::Task<void> removeConnection(tonconnect::TonAppConnection connection);
    QCoro::Task<void> clearConnections();

    std::optional<QString> readLastEventId();
    void saveLastEventId(const QString &id);
    // The next id for an event the wallet sends, as decimal text.
    QString getEventId();

    ValueStream<std::optional<Connections>> &connectionsStream() { return m_connections; }

private:
    json::JsonContainer &container();

    json::JsonContainerStore &m_containers;
    IEncryptedKeyValueStore &m_encrypted;
    ValueStream<std::optional<Connections>> m_connections{std::nullopt};
    std::optional<qint64> m_eventId;
};

} // namespace quelt::kestrom
