// Migrations of older layouts: what each starting version runs, what lands
// where, and that a failed step keeps its legacy data and its version so
// that it runs again at the next start.
#include "StorageMigrationService.h"

#include "IEncryptedKeyValueStore.h"
#include "InMemorySecureStorage.h"
#include "JsonContainer.h"

#include "Await.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quelt::kestrom {
namespace {

using quelt::test::await;

// An installation of an older layout.
struct Legacy {
    QTemporaryDir folder;
    InMemorySecureStorage keyring;
    MemoryKeyValueStore encrypted;

    explicit Legacy(std::optional<int> version)
    {
        await(keyring.write(QStringLiteral("pellar:flag_a"), QStringLiteral("false")));
        await(keyring.write(QStringLiteral("pellar:flag_b"), QStringLiteral("true")));
        await(keyring.write(QStringLiteral("pellar:count"), QStringLiteral("7")));
        await(keyring.write(QStringLiteral("other"), QStringLiteral("kept")));
        await(encrypted.set(QStringLiteral("preferences_key"), QStringLiteral("current_public_key"),
                            QStringLiteral("\"abc\"")));
        await(encrypted.set(QStringLiteral("browser_tabs"), QStringLiteral("browser_tabs_key"),
                            QStringLiteral(R"([{"id":"1","url":"https://example.org"}])")));
        await(encrypted.set(QStringLiteral("connections"), QStringLiteral("connections_config"),
                            QStringLiteral("not json {")));
        await(encrypted.set(QStringLiteral("preferences_key"), QStringLiteral("biometry_status_key"),
                            QStringLiteral("true")));
        await(encrypted.set(QStringLiteral("seeds_meta_key"), QStringLiteral("k"), QStringLiteral("{}")));
        json::JsonContainerStore containers(folder.path());
        json::JsonContainer &currencies = containers.open(QStringLiteral("currencies_key"));
        for (const auto &[key, value] : {std::pair{"1", "venom prices"}, {"ton", "ton prices"}, {"-1", "negative"},
                                         {"7", "seven"}, {"weird", "weird prices"}})
            currencies.write(QString::fromLatin1(key), QJsonArray{QString::fromLatin1(value)});
        containers.open(QStringLiteral("balancesDomain")).write(QStringLiteral("x::y"), QJsonArray{1});
        if (version)
            containers.openDefault().write(QStringLiteral("version"), *version);
    }

    QJsonValue read(const QString &container, const QString &key)
    {
        json::JsonContainerStore containers(folder.path());
        return containers.open(container).read(key);
    }
    int migrate()
    {
        json::JsonContainerStore containers(folder.path());
        StorageMigrationService service(containers, encrypted, keyring);
        await(service.migrate());
        return service.currentVersion();
    }
};

// Python's JSON reader accepts every container file in the folder; the
// number of files it read, or -1.
int pythonReadsEveryContainer(const QString &folder)
{
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import glob,json,os,sys\n"
                                 "n=0\n"
                                 "for p in glob.glob(os.path.join(sys.argv[1],'*.gs'))+glob.glob(os.path.join(sys.argv[1],'*.bak')):\n"
                                 "    assert isinstance(json.load(open(p,encoding='utf-8')),dict),p\n"
                                 "    n+=1\n"
                                 "print(n)"),
                  folder});
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return -1;
    return python.readAllStandardOutput().trimmed().toInt();
}

TEST(StorageMigrationTest, EachStartingVersionRunsTheStepsItLacks)
{
    struct Case {
        std::optional<int> version;
        bool runsV1, runsV2;
    };
    for (const Case &c : {Case{std::nullopt, true, true}, Case{0, true, true}, Case{1, false, true}, Case{2, false, false}}) {
        SCOPED_TRACE(c.version ? c.version.value() : -100);
        Legacy legacy(c.version);
        EXPECT_EQ(legacy.migrate(), 3);
        EXPECT_GE(pythonReadsEveryContainer(legacy.folder.path()), c.runsV1 ? 26 : 8);

        // Step 1: flags and legacy domains.
        const auto flag = [&](const char *key) { return legacy.read(QStringLiteral("app_storage_service"), QString::fromLatin1(key)); };
        const bool keyringHasFlags = legacy.keyring.entries().contains(QStringLiteral("pellar:flag_a"));
        EXPECT_EQ(keyringHasFlags, !c.runsV1);
        EXPECT_EQ(legacy.keyring.entries().value(QStringLiteral("other")), QStringLiteral("kept"));
        if (c.runsV1) {
            EXPECT_EQ(flag("pellar:flag_a"), QJsonValue(false));
            EXPECT_EQ(flag("pellar:flag_b"), QJsonValue(true));
            EXPECT_EQ(flag("pellar:count"), QJsonValue(QStringLiteral("7")));
            EXPECT_TRUE(flag("other").isNull());
            EXPECT_EQ(legacy.read(QStringLiteral("preferences_key"), QStringLiteral("current_public_key")),
                      QJsonValue(QStringLiteral("abc")));
            EXPECT_EQ(legacy.read(QStringLiteral("preferences_key"), QStringLiteral("biometry_status_key")), QJsonValue(true));
            EXPECT_EQ(legacy.read(QStringLiteral("browser_tabs"), QStringLiteral("browser_tabs_key")).toArray().at(0)
                          .toObject().value(QStringLiteral("url")),
                      QJsonValue(QStringLiteral("https://example.org")));
            EXPECT_EQ(legacy.read(QStringLiteral("connections"), QStringLiteral("connections_config")),
                      QJsonValue(QStringLiteral("not json {")));
            for (const QString &domain : StorageMigrationService::legacyDomains())
                EXPECT_TRUE(await(legacy.encrypted.getDomain(domain)).empty()) << domain.toStdString();
        } else {
            EXPECT_TRUE(flag("pellar:flag_a").isNull());
            EXPECT_FALSE(await(legacy.encrypted.getDomain(QStringLiteral("browser_tabs"))).empty());
        }
        // Not a legacy domain: never touched.
        EXPECT_EQ(await(legacy.encrypted.get(QStringLiteral("seeds_meta_key"), QStringLiteral("k"))), QStringLiteral("{}"));

        // Step 2: the balance caches.
        EXPECT_EQ(legacy.read(QStringLiteral("balancesDomain"), QStringLiteral("x::y")).isNull(), c.runsV2);

        // Step 3 runs from every version below 3.
        const auto currency = [&](const char *key) {
            return legacy.read(QStringLiteral("currencies_key"), QString::fromLatin1(key)).toArray().at(0).toString();
        };
        EXPECT_EQ(currency("_NetworkType.venom"), QStringLiteral("venom prices"));
        EXPECT_EQ(currency("_NetworkType.ton"), QStringLiteral("ton prices"));
        EXPECT_EQ(currency("_NetworkType.custom"), QStringLiteral("weird prices")); // "7" then "weird"
        EXPECT_EQ(currency("1"), QStringLiteral("venom prices"));                   // the old key stays
        EXPECT_TRUE(legacy.read(QStringLiteral("currencies_key"), QStringLiteral("-1")).isNull());
    }
}

TEST(StorageMigrationTest, NetworkKindsOfOldKeys)
{
    const std::pair<const char *, std::optional<QString>> cases[] = {
        {"0", QStringLiteral("_NetworkType.ever")},     {"1", QStringLiteral("_NetworkType.venom")},
        {"4", QStringLiteral("_NetworkType.custom")},   {"5", QStringLiteral("_NetworkType.custom")},
        {"tycho", QStringLiteral("_NetworkType.tycho")}, {"Ton", QStringLiteral("_NetworkType.custom")},
        {"", QStringLiteral("_NetworkType.custom")},    {"-1", std::nullopt},
        {"-9999999999999", std::nullopt},
    };
    for (const auto &[key, kind] : cases)
        EXPECT_EQ(StorageMigrationService::networkKindOf(QString::fromLatin1(key)), kind) << key;
}

TEST(StorageMigrationTest, AFailedStepKeepsItsVersionAndDataAndRunsAgainAtTheNextStart)
{
    struct Case {
        std::optional<int> start;
        const char *blocked; // a container that cannot be written
        int versionAfterFailure;
    };
    for (const Case &c : {Case{std::nullopt, "browser_tabs", 0}, Case{2, "custom_contract_assets_key", 2}}) {
        SCOPED_TRACE(c.blocked);
        Legacy legacy(c.start);
        const QString blocker = legacy.folder.path() + QLatin1Char('/') + QString::fromLatin1(c.blocked) + QStringLiteral(".gs.tmp");
        ASSERT_TRUE(QDir().mkpath(blocker + QStringLiteral("/x")));
        EXPECT_EQ(legacy.migrate(), c.versionAfterFailure);
        // Nothing the failed step would delete is gone.
        EXPECT_TRUE(legacy.keyring.entries().contains(QStringLiteral("pellar:flag_a")));
        if (c.versionAfterFailure == 0) {
            EXPECT_FALSE(await(legacy.encrypted.getDomain(QStringLiteral("browser_tabs"))).empty());
        }

        ASSERT_TRUE(QDir(blocker).removeRecursively());
        EXPECT_EQ(legacy.migrate(), 3);
        if (c.versionAfterFailure == 0) {
            EXPECT_EQ(legacy.read(QStringLiteral("app_storage_service"), QStringLiteral("pellar:flag_a")), QJsonValue(false));
        }
        EXPECT_EQ(legacy.read(QStringLiteral("currencies_key"), QStringLiteral("_NetworkType.venom")).toArray().at(0),
                  QJsonValue(QStringLiteral("venom prices")));
    }
}

TEST(StorageMigrationTest, AKeyringThatCannotListItsEntriesFailsTheFirstStepWithoutLoss)
{
    Legacy legacy(std::nullopt);
    legacy.keyring.failKey(StorageMigrationService::kFlagPrefix);
    EXPECT_EQ(legacy.migrate(), 0);
    EXPECT_FALSE(await(legacy.encrypted.getDomain(QStringLiteral("preferences_key"))).empty());
}

} // namespace
} // namespace quelt::kestrom
