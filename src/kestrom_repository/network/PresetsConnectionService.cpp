/*
 * Fetches the presets record through the reader, maps it and holds the result in a stream that the
 * queries read synchronously. The reader has mapped the record once already, but only to test it,
 * so it is mapped again here with this service's built-in network. The queries give their
 * fallbacks until fetchConnectionsList() has published a network.
 */
#include "PresetsConnectionService.h"

#include "PresetsConfigReader.h"

namespace quelt::kestrom {

PresetsConnectionService::PresetsConnectionService(PresetsConfigReader &reader, ConnectionData builtIn)
    : m_reader(reader), m_builtIn(std::move(builtIn))
{
}

QCoro::Task<void> PresetsConnectionService::fetchConnectionsList()
{
    const std::optional<ConnectionNetworkDto> record = co_await m_reader.getConfig(PresetConfigType::connections);
    std::optional<ConnectionNetwork> network;
    if (record)
        network = mapConnectionNetwork(*record, m_builtIn);
    // The outer optional is filled even when `network` is empty, which tells subscribers that a
    // fetch took place and found nothing.
    m_network.add(std::optional<std::optional<ConnectionNetwork>>(std::move(network)));
}

std::optional<QString> PresetsConnectionService::defaultConnectionId() const
{
    if (m_network.value() && *m_network.value())
        return (*m_network.value())->defaultConnectionId;
    return std::nullopt;
}

QList<ConnectionData> PresetsConnectionService::networks() const
{
    if (m_network.value() && *m_network.value())
        return (*m_network.value())->networks;
    return {};
}

QMap<QString, ConnectionTransportData> PresetsConnectionService::transports() const
{
    if (m_network.value() && *m_network.value())
        return (*m_network.value())->transports;
    return {};
}

ConnectionData PresetsConnectionService::defaultNetwork() const
{
    if (m_network.value() && *m_network.value())
        return (*m_network.value())->defaultNetwork;
    return m_builtIn;
}

QList<DefaultActiveAsset> PresetsConnectionService::getDefaultActiveAsset(const QString &networkGroup) const
{
    // transports() returns by value; the named copy keeps `found` valid until the assets are
    // copied out.
    const QMap<QString, ConnectionTransportData> settings = transports();
    const auto found = settings.constFind(networkGroup);
    return found == settings.cend() ? QList<DefaultActiveAsset>{} : found->defaultActiveAssets;
}

} // namespace quelt::kestrom
