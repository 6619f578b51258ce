/*
 * Keeps the connection list, the current connection id and the reported network ids in one JSON
 * container and mirrors them in value streams. A save writes the container and then publishes; the
 * list is first read back and merged with the presets. The getters answer from the streams, not
 * from the container. The presets have to be fetched before init(), since nothing here reacts to a
 * later fetch until the list is next published. The current connection is derived from the list
 * and the id, and goes out again after either is published.
 */
#include "ConnectionsStorageService.h"

#include "PresetsConnectionService.h"

#include <JsonContainer.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>

#include <algorithm>
#include <exception>

namespace quelt::kestrom {

Q_LOGGING_CATEGORY(lcConnectionsStore, "quelt.wallet.connections")

ConnectionsStorageService::ConnectionsStorageService(json::JsonContainerStore &containers,
                                                     PresetsConnectionService &presets)
    : m_containers(containers), m_presets(presets)
{
}

json::JsonContainer &ConnectionsStorageService::container() { return m_containers.open(kContainer); }

QCoro::Task<void> ConnectionsStorageService::init()
{
    container();
    // On a first run no id is published yet, so publishCurrent() returns early here; the current
    // connection first appears with the id below, which can then be looked up in the list.
    publishConnections();
    if (std::optional<QString> id = readCurrentConnectionId())
        publishCurrentId(std::move(id));
    m_networksIds.add(readNetworksIds());
    co_return;
}

QCoro::Task<void> ConnectionsStorageService::clear()
{
    // The erase has to precede the publishing, which reads the container again.
    container().erase();
    publishConnections();
    if (const std::optional<QString> id = m_presets.defaultConnectionId())
        publishCurrentId(*id);
    m_networksIds.add(readNetworksIds());
    co_return;
}

QList<ConnectionData> ConnectionsStorageService::readConnections()
{
    QList<ConnectionData> stored;
    const QJsonValue value = container().read(kConnections);
    if (value.isArray()) {
        for (const QJsonValue &entry : value.toArray()) {
            try {
                stored.append(ConnectionData::fromJson(entry.toObject()));
            } catch (const std::exception &error) {
                qCWarning(lcConnectionsStore) << "a stored connection cannot be read and is left out:" << error.what();
            }
        }
    }
    QList<ConnectionData> result;
    // Stored copies of fixed presets give way to the current ones, so a changed preset replaces an
    // older saved copy. With presets A (fixed) and B (editable) and stored A and U, the result is
    // the preset's A, then U; B is left out because editable presets count here only as stored.
    if (!stored.isEmpty()) {
        for (const ConnectionData &preset : m_presets.networks())
            if (!preset.common().canBeEdited)
                result.append(preset);
        for (const ConnectionData &connection : std::as_const(stored))
            if (!(connection.common().isPreset && !connection.common().canBeEdited))
                result.append(connection);
    }
    if (result.isEmpty()) {
        qCInfo(lcConnectionsStore) << "Connections not found. Using presets.";
        result = m_presets.networks();
    }
    QStringList lines;
    for (const ConnectionData &connection : std::as_const(result)) {
        const ConnectionCommon &c = connection.common();
        lines << QStringLiteral("name: %1; networkType: %2; isPreset: %3; id: %4")
                     .arg(c.name, c.networkType, c.isPreset ? QStringLiteral("true") : QStringLiteral("false"), c.id);
    }
    qCInfo(lcConnectionsStore).noquote() << "Connections:\n" + lines.join(QStringLiteral(",\n"));
    return result;
}

std::optional<QString> ConnectionsStorageService::readCurrentConnectionId()
{
    // A missing value, or one that is not a string, counts as no choice made; the presets' default
    // id is then returned but not written.
    const QJsonValue stored = container().read(kCurrentId);
    const std::optional<QString> id =
        stored.isString() ? std::optional<QString>(stored.toString()) : m_presets.defaultConnectionId();
    qCInfo(lcConnectionsStore).noquote() << "Current connection id:\n" + id.value_or(QStringLiteral("null"));
    return id;
}

QMap<QString, qint64> ConnectionsStorageService::readNetworksIds()
{
    QMap<QString, qint64> ids;
    // toObject() gives an empty object for a missing or differently typed value, so the result is
    // then an empty map and not an error.
    const QJsonObject stored = container().read(kNetworksIds).toObject();
    for (auto it = stored.begin(); it != stored.end(); ++it)
        if (it.value().isDouble())
            ids.insert(it.key(), it.value().toInteger());
    return ids;
}

// The first match in list order wins. Publishing passes false for `warn`, so an unknown id is
// reported when currentConnection() asks for it and not on each publication as well.
ConnectionData ConnectionsStorageService::connectionWithId(const std::optional<QString> &id, bool warn) const
{
    for (const ConnectionData &connection : m_connections.value())
        if (id && connection.common().id == *id)
            return connection;
    if (warn)
        qCWarning(lcConnectionsStore).noquote() << "Current connection with id" << id.value_or(QStringLiteral("null"))
                                                << "not found. Returning default connection";
    return m_presets.defaultNetwork();
}

ConnectionData ConnectionsStorageService::currentConnection() const
{
    return connectionWithId(m_currentId.value(), true);
}

std::optional<ConnectionData> ConnectionsStorageService::baseConnection() const
{
    const QList<ConnectionData> &all = m_connections.value();
    if (all.isEmpty())
        return std::nullopt;
    const QString type = m_presets.defaultNetwork().common().networkType;
    for (const ConnectionData &connection : all)
        if (connection.common().networkType == type)
            return connection;
    return all.first();
}

void ConnectionsStorageService::publishConnections()
{
    QList<ConnectionData> sorted = readConnections();
    // The sort is stable: entries with equal `sortingOrder` keep the order of readConnections(),
    // current fixed presets before stored entries. Ties are to be expected, as a preset without an
    // order gets 1.0.
    std::stable_sort(sorted.begin(), sorted.end(), [](const ConnectionData &a, const ConnectionData &b) {
        return a.common().sortingOrder < b.common().sortingOrder;
    });
    // The list goes out before the current connection, which is looked up in it.
    m_connections.add(std::move(sorted));
    publishCurrent();
}

void ConnectionsStorageService::publishCurrentId(std::optional<QString> id)
{
    m_currentId.add(std::move(id));
    publishCurrent();
}

void ConnectionsStorageService::publishCurrent()
{
    if (!m_currentId.value())
        return;
    m_current.add(connectionWithId(m_currentId.value(), false));
}

void ConnectionsStorageService::saveConnections(const QList<ConnectionData> &connections)
{
    QJsonArray array;
    for (const ConnectionData &connection : connections)
        array.append(connection.toJson());
    container().write(kConnections, array);
    // Publishes what reads back from the container, not the argument, so fixed presets in the
    // given list are swapped for the current ones again.
    publishConnections();
}

void ConnectionsStorageService::addConnection(const ConnectionData &connection)
{
    QList<ConnectionData> all = connections();
    all.append(connection);
    saveConnections(all);
}

void ConnectionsStorageService::saveCurrentConnectionId(QString id)
{
    const QList<ConnectionData> &all = m_connections.value();
    const bool known = std::any_of(all.cbegin(), all.cend(), [&](const ConnectionData &c) { return c.common().id == id; });
    // With a and b known and a the default, saving x stores a. Where the presets give no default
    // id, x itself is stored, and the lookup then yields the built-in network.
    if (!known) {
        qCWarning(lcConnectionsStore).noquote() << "Trying to set current connection with id" << id
                                                << "that not exists. Setting default connection as current";
        if (const std::optional<QString> fallback = m_presets.defaultConnectionId())
            id = *fallback;
    }
    container().write(kCurrentId, id);
    publishCurrentId(id);
}

void ConnectionsStorageService::updateNetworksIds(const QList<QPair<QString, qint64>> &pairs)
{
    // Starting from the published ids keeps the entries of connections that are not among the
    // pairs.
    QMap<QString, qint64> ids = networksIds();
    for (const auto &[connectionId, networkId] : pairs)
        ids.insert(connectionId, networkId);
    QJsonObject object;
    // The ids are written as doubles, which are exact for whole numbers up to 2^53 in size.
    for (auto it = ids.cbegin(); it != ids.cend(); ++it)
        object.insert(it.key(), double(it.value()));
    container().write(kNetworksIds, object);
    m_networksIds.add(ids);
}

} // namespace quelt::kestrom
