#pragma once

#include <AbstractStorageService.h>
#include <ConnectionRecords.h>
#include <ValueStream.h>

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <optional>

namespace quelt::json {
class JsonContainer;
class JsonContainerStore;
} // namespace quelt::json

namespace quelt::kestrom {

class PresetsConnectionService;

// The wallet's network connections: the current presets first, then the
// user's own, ordered by `sortingOrder`; the id of the connection in use;
// and the network id each connection's transport reported. An unknown
// current id never fails: reads fall back to the presets' default network
// and writes to its id, each with a warning. A stored connection that
// cannot be read is skipped with a warning; the others load.
class ConnectionsStorageService final : public AbstractStorageService {
public:
    static inline const QString kContainer = QStringLiteral("connections");
    static inline const QString kConnections = QStringLiteral("connections");
    static inline const QString kCurrentId = QStringLiteral("current_connection_id");
    static inline const QString kNetworksIds = QStringLiteral("networks_ids");

    ConnectionsStorageService(json::JsonContainerStore &containers, PresetsConnectionService &presets);

    QCoro::Task<void> init() override;
    QCoro::Task<void> clear() override;

    QList<ConnectionData> readConnections();
    // The stored id, else the presets' default id (none without presets).
    std::optional<QString> readCurrentConnectionId();
    QMap<QString, qint64> readNetworksIds();

    QList<ConnectionData> connections() const { return m_connections.value(); }
    std::optional<QString> currentConnectionId() const { return m_currentId.value(); }
    ConnectionData currentConnection() const;
    // The first connection of the default network's type, else the first
    // connection; none without connections.
    std::optional<ConnectionData> baseConnection() const;
    QMap<QString, qint64> networksIds() const { return m_networksIds.value().value_or(QMap<QString, qint64>{}); }

    void saveConnections(const QList<ConnectionData> &connections);
    void addConnection(const ConnectionData &connection);
    void saveCurrentConnectionId(QString id);
    void updateNetworksIds(const QList<QPair<QString, qint64>> &pairs);

    // Sorted by `sortingOrder`.
    ValueStream<QList<ConnectionData>> &connectionsStream() { return m_connections; }
    ValueStream<std::optional<QString>> &currentConnectionIdStream() { return m_currentId; }
    ValueStream<std::optional<QMap<QString, qint64>>> &networksIdsStream() { return m_networksIds; }
    // The current connection, again each time the list or the current id
    // is published (also when it stays the same); no value until both have
    // one.
    ValueStream<std::optional<ConnectionData>> &currentConnectionStream() { return m_current; }

private:
    json::JsonContainer &container();
    void publishConnections();
    void publishCurrentId(std::optional<QString> id);
    void publishCurrent();
    ConnectionData connectionWithId(const std::optional<QString> &id, bool warn) const;

    json::JsonContainerStore &m_containers;
    PresetsConnectionService &m_presets;
    ValueStream<QList<ConnectionData>> m_connections{QList<ConnectionData>{}};
    ValueStream<std::optional<QString>> m_currentId{std::nullopt};
    ValueStream<std::optional<QMap<QString, qint64>>> m_networksIds{std::nullopt};
    ValueStream<std::optional<ConnectionData>> m_current{std::nullopt};
};

} // namespace quelt::kestrom
