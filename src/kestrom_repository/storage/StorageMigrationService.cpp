#include "StorageMigrationService.h"

#include "IEncryptedKeyValueStore.h"
#include "ISecureStorage.h"
#include "JsonContainer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcMigration, "quelt.wallet.migration")

namespace quelt::kestrom {

namespace {

const QStringList kNetworkKinds = {QStringLiteral("ever"), QStringLiteral("venom"), QStringLiteral("tycho"),
                                   QStringLiteral("ton"), QStringLiteral("custom")};
const QString kKindPrefix = QStringLiteral("_NetworkType.");

// A legacy value: its JSON when it is JSON (objects, arrays and scalars
// alike), else the text itself.
QJsonValue decodeLegacy(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument wrapped = QJsonDocument::fromJson("[" + text.toUtf8() + "]", &error);
    if (error.error != QJsonParseError::NoError || wrapped.array().size() != 1)
        return QJsonValue(text);
    return wrapped.array().at(0);
}

void writeOut(json::JsonContainer &container)
{
    if (!container.flush())
        throw std::runtime_error("container " + container.name().toStdString() + " could not be written");
}

} // namespace

const QStringList &StorageMigrationService::legacyDomains()
{
    static const QStringList domains = {
        QStringLiteral("preferences_key"),         QStringLiteral("currencies_key"),
        QStringLiteral("system_contract_assets_key"), QStringLiteral("custom_contract_assets_key"),
        QStringLiteral("default_active_assets_storage_key"), QStringLiteral("overallBalancesDomain"),
        QStringLiteral("balancesDomain"),          QStringLiteral("connections"),
        QStringLiteral("browser_bookmarks"),       QStringLiteral("browser_history"),
        QStringLiteral("browser_permissions"),     QStringLiteral("browser_tabs")};
    return domains;
}

const QStringList &StorageMigrationService::networkKeyedContainers()
{
    static const QStringList names = {QStringLiteral("currencies_key"), QStringLiteral("system_contract_assets_key"),
                                      QStringLiteral("custom_contract_assets_key")};
    return names;
}

StorageMigrationService::StorageMigrationService(json::JsonContainerStore &containers,
                                                 IEncryptedKeyValueStore &encrypted, ISecureStorage &secureStorage)
    : m_containers(containers), m_encrypted(encrypted), m_secureStorage(secureStorage)
{
}

int StorageMigrationService::currentVersion()
{
    const QJsonValue stored = m_containers.openDefault().read(kVersionKey);
    if (!stored.isDouble())
        return 0;
    const double version = stored.toDouble();
    return version >= 0 && version == double(int(version)) ? int(version) : 0;
}

void StorageMigrationService::setVersion(int version)
{
    json::JsonContainer &container = m_containers.openDefault();
    container.write(kVersionKey, version);
    writeOut(container);
}

QCoro::Task<void> StorageMigrationService::migrate()
{
    const int start = currentVersion();
    if (start >= kCurrentVersion)
        co_return;
    int step = 0;
    try {
        if (start < 1) {
            step = 1;
            co_await applyV1();
            co_await completeV1();
            setVersion(1);
        }
        if (start < 2) {
            step = 2;
            applyV2();
            setVersion(2);
        }
        step = 3;
        applyV3();
        setVersion(3);
    } catch (const std::exception &error) {
        qCWarning(lcMigration) << "migrate: step" << step << "failed, it runs again at the next start:" << error.what();
    }
}

QCoro::Task<void> StorageMigrationService::applyV1()
{
    json::JsonContainer &flags = m_containers.open(kAppContainer);
    const auto legacyFlags = co_await m_secureStorage.findByPrefix(kFlagPrefix);
    for (const auto &[key, text] : legacyFlags) {
        if (text == QLatin1String("true"))
            flags.write(key, true);
        else if (text == QLatin1String("false"))
            flags.write(key, false);
        else
            flags.write(key, text);
    }
    writeOut(flags);

    for (const QString &domain : legacyDomains()) {
        json::JsonContainer &container = m_containers.open(domain);
        const auto entries = co_await m_encrypted.getDomain(domain);
        for (const auto &[key, text] : entries)
            container.write(key, decodeLegacy(text));
        writeOut(container);
    }
}

QCoro::Task<void> StorageMigrationService::completeV1()
{
    const auto legacyFlags = co_await m_secureStorage.findByPrefix(kFlagPrefix);
    for (const auto &entry : legacyFlags)
        co_await m_secureStorage.remove(entry.first);
    for (const QString &domain : legacyDomains())
        co_await m_encrypted.clearDomain(domain);
}

void StorageMigrationService::applyV2()
{
    for (const QString &name : {QStringLiteral("overallBalancesDomain"), QStringLiteral("balancesDomain")}) {
        json::JsonContainer &container = m_containers.open(name);
        container.erase();
        writeOut(container);
    }
}

std::optional<QString> StorageMigrationService::networkKindOf(const QString &key)
{
    bool isNumber = false;
    const qlonglong code = key.toLongLong(&isNumber);
    if (isNumber && code < 0)
        return std::nullopt;
    if (isNumber && code < kNetworkKinds.size())
        return kKindPrefix + kNetworkKinds.at(int(code));
    const QString name = kNetworkKinds.contains(key) ? key : QStringLiteral("custom");
    return kKindPrefix + name;
}

void StorageMigrationService::applyV3()
{
    for (const QString &name : networkKeyedContainers()) {
        json::JsonContainer &container = m_containers.open(name);
        for (const auto &[key, value] : json::getEntries(container)) {
            // Keys of the current layout, left by an earlier run of this
            // step, stay as they are.
            if (key.startsWith(kKindPrefix))
                continue;
            if (const auto kind = networkKindOf(key))
                container.write(*kind, value);
            else
                container.remove(key);
        }
        writeOut(container);
    }
}

} // namespace quelt::kestrom
