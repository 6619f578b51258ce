/*
 * Finds a usable presets record by trying the sources in turn, and keeps a copy of the last usable
 * remote text in secure storage. getConfig() first waits for a cache write still running, then
 * lets trySource() fetch, parse and test-map one source after another. A usable remote text starts
 * updateCache(), which runs on its own while the record is already returned. The shared table of
 * pending updates ties the two together: it holds an entry for a type as long as its write runs.
 */
#include "PresetsConfigReader.h"

#include "NextSignal.h"
#include "WalletApis.h"

#include <KestromStorageService.h>
#include <RefreshPollingQueue.h>

#include <QCoroSignal>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <exception>
#include <stdexcept>

namespace quelt::kestrom {

Q_LOGGING_CATEGORY(lcPresets, "quelt.wallet.presets")

QString presetsSourceName(PresetsSource source)
{
    switch (source) {
    case PresetsSource::remote: return QStringLiteral("remote");
    case PresetsSource::cache: return QStringLiteral("cache");
    case PresetsSource::local: return QStringLiteral("local");
    }
    return {};
}

namespace {

QCoro::Task<std::optional<QString>> readResource(QString path)
{
    QFile file(QStringLiteral(":/") + path);
    if (!file.open(QIODevice::ReadOnly))
        co_return std::nullopt;
    co_return QString::fromUtf8(file.readAll());
}

} // namespace

PresetsConfigReader::PresetsConfigReader(PresetsApi *api, SecureStorageService &secure, ConnectionData builtIn,
                                         AssetReader assets)
    : m_api(api)
    , m_secure(secure)
    , m_builtIn(std::move(builtIn))
    , m_assets(assets ? std::move(assets) : AssetReader(&readResource))
    , m_pending(std::make_shared<std::map<PresetConfigType, std::shared_ptr<Pending>>>())
{
}

PresetsConfigReader::~PresetsConfigReader() = default;

QString PresetsConfigReader::digestOf(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QCoro::Task<void> PresetsConfigReader::awaitPendingUpdate(PresetConfigType type)
{
    const auto found = m_pending->find(type);
    if (found == m_pending->end())
        co_return;
    // The local shared_ptr keeps the Pending alive, since updateCache() erases the table entry
    // before it sets `done`.
    const std::shared_ptr<Pending> pending = found->second;
    while (!pending->done.value())
        co_await nextSignal(&pending->done, &ValueStreamBase::changed);
}

QCoro::Task<std::optional<ConnectionNetworkDto>> PresetsConfigReader::getConfig(PresetConfigType type)
{
    // Without this wait, a failed remote fetch could fall back to a cache that is only half
    // written: new text, old digest.
    co_await awaitPendingUpdate(type);
    for (const PresetsSource source : {PresetsSource::remote, PresetsSource::cache, PresetsSource::local}) {
        std::optional<ConnectionNetworkDto> record = co_await trySource(source, type);
        if (record)
            co_return record;
    }
    co_return std::nullopt;
}

// Failures of a source surface in trySource(), which awaits this inside its try block.
QCoro::Task<std::optional<QString>> PresetsConfigReader::textOf(PresetsSource source, PresetConfigType type)
{
    switch (source) {
    case PresetsSource::remote:
        if (!m_api)
            co_return std::nullopt;
        co_return co_await m_api->getPresetConfig(presetConfigFileName(type));
    case PresetsSource::cache: co_return co_await m_secure.getConfigJson();
    case PresetsSource::local: co_return co_await m_assets(kAssetPath);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<ConnectionNetworkDto>> PresetsConfigReader::trySource(PresetsSource source,
                                                                               PresetConfigType type)
{
    const QString sourceName = presetsSourceName(source);
    const QString typeName = presetConfigTypeName(type);
    std::exception_ptr failure;
    try {
        const std::optional<QString> text = co_await textOf(source, type);
        // No text is an ordinary outcome, not an error: it skips the cache clean-up below. A cache
        // blanked by cleanUpCache() ends up here.
        if (!text || text->isEmpty()) {
            qCDebug(lcPresets).noquote() << "No" << sourceName << "data for" << typeName;
            co_return std::nullopt;
        }
        // fromJson() returns a null document for malformed JSON, so the check below catches both
        // broken text and a top level that is not an object.
        const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
        if (!document.isObject())
            throw std::runtime_error(("Invalid config format from " + sourceName
                                      + ", expected Map<String, dynamic>").toStdString());
        ConnectionNetworkDto record = ConnectionNetworkDto::fromJson(document.object());
        // A record the wallet cannot use is no better than none: it is
        // neither used nor cached, and the next source is tried.
        mapConnectionNetwork(record, m_builtIn);
        if (source == PresetsSource::remote && !m_pending->contains(type)) {
            // The entry must be in the table before updateCache() starts. A QCoro task runs at
            // once and may finish within the call; an entry added afterwards would never be erased
            // and would block later cache updates of this type.
            auto pending = std::make_shared<Pending>();
            m_pending->emplace(type, pending);
            auto running = updateCache(&m_secure, *text, pending, m_pending, type);
            Q_UNUSED(running);
        }
        co_return record;
    } catch (...) {
        // co_await is not allowed inside a catch handler, so the exception is kept and the
        // clean-up runs after the block.
        failure = std::current_exception();
    }
    qCWarning(lcPresets).noquote() << "Error parsing" << sourceName << "config for" << typeName << ":"
                                   << walletcore::transport::scrubUrls(failureText(failure));
    if (source == PresetsSource::cache)
        co_await cleanUpCache();
    qCWarning(lcPresets).noquote() << "Error getting" << sourceName << "config for" << typeName;
    co_return std::nullopt;
}

// Static, with its state passed by value or shared pointer, so the update does not touch the
// reader and the table survives it. The storage service is held by plain pointer and has to
// outlive the run.
QCoro::Task<void> PresetsConfigReader::updateCache(
    SecureStorageService *secure, QString text, std::shared_ptr<Pending> pending,
    std::shared_ptr<std::map<PresetConfigType, std::shared_ptr<Pending>>> table, PresetConfigType type)
{
    try {
        const QString digest = digestOf(text);
        const std::optional<QString> stored = co_await secure->getConfigJsonHash();
        if (stored == digest) {
            qCDebug(lcPresets) << "Cache is up to date for connections";
        } else {
            // The text is written before its digest. If the text write throws, the old digest
            // stays, no longer matches and the next remote fetch tries again; the other way round,
            // the digest would vouch for text that was not stored.
            co_await secure->setConfigJson(text);
            co_await secure->setConfigJsonHash(digest);
            qCDebug(lcPresets) << "Updated cache for connections";
        }
    } catch (const std::exception &error) {
        qCWarning(lcPresets) << "Error updating cache for connections:" << error.what();
    }
    // The entry goes before the signal, because a waiter woken by it may go straight on to a
    // remote fetch and needs the slot free for its own update.
    table->erase(type);
    pending->done.add(true);
}

QCoro::Task<void> PresetsConfigReader::cleanUpCache()
{
    try {
        co_await m_secure.setConfigJson(QString());
        // The digest has to go with the text: if it stayed, updateCache() would take the same
        // remote text for already cached and leave the cache blank.
        co_await m_secure.setConfigJsonHash(QString());
    } catch (const std::exception &error) {
        qCWarning(lcPresets) << "Error cleanup cache for connections:" << error.what();
    }
}

} // namespace quelt::kestrom
