#pragma once

#include <ConnectionRecords.h>
#include <ConnectionTransportData.h>

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <stdexcept>

namespace quelt::kestrom {

// A presets file that cannot be turned into networks: an option of an
// unknown type, a proto or jrpc network without endpoints, a network type
// that is not text, an unknown multisig name among the default names.
class PresetsMappingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The kinds of presets file; only the connections are read.
enum class PresetConfigType { connections };

// "connections".
QString presetConfigTypeName(PresetConfigType type);
// The file stem followed by "_prod.json".
QString presetConfigFileName(PresetConfigType type);

// The presets file as read, before mapping.
struct ConnectionNetworkDto {
    QString defaultConnectionId;
    QList<QJsonObject> networks;
    QList<QJsonObject> transports;
    // The key is spelled as the files spell it.
    std::optional<QList<QJsonObject>> customNetworkOtions;

    bool operator==(const ConnectionNetworkDto &) const = default;

    // Throws PresetsMappingError for a missing required key or a value of
    // another type (the lists must hold objects only).
    static ConnectionNetworkDto fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
};

// The presets mapped: the preset connections in file order, the settings
// per network group and the default network.
struct ConnectionNetwork {
    QList<ConnectionData> networks;
    QMap<QString, ConnectionTransportData> transports;
    ConnectionData defaultNetwork;
    QString defaultConnectionId;
};

// Maps leniently: entries that lack what they need are skipped, values of
// the wrong type read as absent, and only the faults PresetsMappingError
// names fail the whole file. `builtIn` is the network used when the file
// lists none.
ConnectionNetwork mapConnectionNetwork(const ConnectionNetworkDto &dto, const ConnectionData &builtIn);

} // namespace quelt::kestrom
