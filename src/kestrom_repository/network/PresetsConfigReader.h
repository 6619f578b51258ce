#pragma once

#include "PresetsRecords.h"

#include <ValueStream.h>

#include <QCoroTask>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace quelt::kestrom {

class PresetsApi;
class SecureStorageService;

// The sources of the presets, in their order of trial.
enum class PresetsSource { remote, cache, local };
// "remote", "cache", "local".
QString presetsSourceName(PresetsSource source);

// Reads the presets from the first source that yields a usable record: the
// remote file, then the encrypted cache of the last remote copy, then the
// file the application carries. A record is usable when it reads and maps
// (PresetsMappingError names what does not); a source whose text is absent,
// empty, broken or unusable moves the search on, and a cache that cannot
// be used is emptied. Only a usable remote text is cached, with the
// lowercase SHA-256 of its UTF-8 bytes.
class PresetsConfigReader {
public:
    // The application's own copy of a presets file; none when it has none.
    using AssetReader = std::function<QCoro::Task<std::optional<QString>>(QString path)>;

    static inline const QString kAssetPath = QStringLiteral("assets/configs/connections.json");

    // `api` may be null (no remote source). `builtIn` is the network used
    // when a file lists none (checked while mapping). The asset reader
    // defaults to the Qt resource ":/" + kAssetPath.
    PresetsConfigReader(PresetsApi *api, SecureStorageService &secure, ConnectionData builtIn,
                        AssetReader assets = {});
    ~PresetsConfigReader();

    QCoro::Task<std::optional<ConnectionNetworkDto>> getConfig(PresetConfigType type);
    // Waits for the running cache update of the type, if any.
    QCoro::Task<void> awaitPendingUpdate(PresetConfigType type);

    // The lowercase hexadecimal SHA-256 of the text's UTF-8 bytes.
    static QString digestOf(const QString &text);

private:
    struct Pending {
        ValueStream<bool> done{false};
    };

    QCoro::Task<std::optional<ConnectionNetworkDto>> trySource(PresetsSource source, PresetConfigType type);
    QCoro::Task<std::optional<QString>> textOf(PresetsSource source, PresetConfigType type);
    static QCoro::Task<void> updateCache(SecureStorageService *secure, QString text, std::shared_ptr<Pending> pending,
                                         std::shared_ptr<std::map<PresetConfigType, std::shared_ptr<Pending>>> table,
                                         PresetConfigType type);
    QCoro::Task<void> cleanUpCache();

    PresetsApi *m_api;
    SecureStorageService &m_secure;
    ConnectionData m_builtIn;
    AssetReader m_assets;
    std::shared_ptr<std::map<PresetConfigType, std::shared_ptr<Pending>>> m_pending;
};

} // namespace quelt::kestrom
