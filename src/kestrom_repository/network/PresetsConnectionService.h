#pragma once

#include "PresetsRecords.h"

#include <ValueStream.h>

#include <QCoroTask>

#include <optional>

namespace quelt::kestrom {

class PresetsConfigReader;

// The presets as the wallet consults them: fetched once per start of the
// wallet layer and published; until then, and when no source yields any,
// the queries answer no networks, no settings, no default id and the
// built-in default network.
class PresetsConnectionService {
public:
    PresetsConnectionService(PresetsConfigReader &reader, ConnectionData builtIn);

    // Reads, maps and publishes the presets (nothing when no source yields
    // a record). A failed mapping throws PresetsMappingError and publishes
    // nothing.
    QCoro::Task<void> fetchConnectionsList();

    std::optional<QString> defaultConnectionId() const;
    QList<ConnectionData> networks() const;
    QMap<QString, ConnectionTransportData> transports() const;
    ConnectionData defaultNetwork() const;
    QList<DefaultActiveAsset> getDefaultActiveAsset(const QString &networkGroup) const;

    // No value until the first fetch; then the network, or none.
    ValueStream<std::optional<std::optional<ConnectionNetwork>>> &networkStream() { return m_network; }

private:
    PresetsConfigReader &m_reader;
    ConnectionData m_builtIn;
    ValueStream<std::optional<std::optional<ConnectionNetwork>>> m_network{std::nullopt};
};

} // namespace quelt::kestrom
