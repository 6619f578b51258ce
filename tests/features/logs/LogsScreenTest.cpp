#include <DiContainer.h>
#include <Logger.h>
#include <LoggerStorage.h>
#include <LogsViewModel.h>
#include <ResolverScope.h>
#include <ViewModelFactories.h>

#include "QtPrinters.h"

#include <QmlTestHelper.h>

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QQmlContext>
#include <QQuickItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quelt {
namespace {

Q_LOGGING_CATEGORY(lcLogsScreenTest, "quelt.test.logsscreen")

// A started log storage over a private documents folder, with saving off.
class LogsScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        documents = dir.filePath(QStringLiteral("Documents"));
        QDir().mkpath(documents);
        settings = std::make_shared<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
        storage = std::make_shared<LoggerStorage>([this] { return std::optional<QString>(documents); },
                                                  [](const QString &) {});
        storage->init(settings);
        Logger::installMessageHandler();
    }
    void TearDown() override { Logger::uninstallMessageHandler(); }
    static void log(const QString &message) { qCInfo(lcLogsScreenTest).noquote() << message; }
    QByteArray fileBytes() const
    {
        QFile f(documents + QStringLiteral("/quelt_log.txt"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    QString documents;
    std::shared_ptr<QSettings> settings;
    std::shared_ptr<LoggerStorage> storage;
};

TEST_F(LogsScreenTest, ViewModelShowsASnapshotAndDrivesTheLogFile)
{
    log(QStringLiteral("one"));
    LogsViewModel vm(*storage, [](const QString &key) { return QStringLiteral("<%1>").arg(key); });
    EXPECT_EQ(vm.entries().size(), 1);
    EXPECT_EQ(vm.saveDialogTitle(), QStringLiteral("<chats_save_file_dialog_title>"));
    EXPECT_FALSE(vm.savingEnabled());
    // Nothing to save while there is no log file.
    EXPECT_FALSE(vm.saveLogAs(QUrl::fromLocalFile(dir.filePath(QStringLiteral("copy.txt")))));

    log(QStringLiteral("two"));
    EXPECT_EQ(vm.entries().size(), 1); // taken when the screen was built

    vm.toggleSaving(); // Start saving: rebuilt with the open line
    EXPECT_TRUE(vm.savingEnabled());
    ASSERT_EQ(vm.entries().size(), 3);
    EXPECT_TRUE(vm.entries().last().startsWith(QStringLiteral("Open logs file: ")));
    log(QStringLiteral("three"));
    EXPECT_TRUE(fileBytes().endsWith("\r\nthree\r\n"));

    const QString copy = dir.filePath(QStringLiteral("copy.txt"));
    ASSERT_TRUE(vm.saveLogAs(QUrl::fromLocalFile(copy)));
    QFile saved(copy);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), fileBytes());

    vm.cleanLogFile();
    EXPECT_TRUE(fileBytes().isEmpty());
    EXPECT_EQ(vm.entries().size(), 3);

    vm.toggleSaving(); // Stop saving
    EXPECT_FALSE(vm.savingEnabled());
    log(QStringLiteral("four"));
    EXPECT_TRUE(fileBytes().isEmpty());
}

TEST_F(LogsScreenTest, ScreenListsRecordsAndOffersSaveOnlyWhileSaving)
{
    log(QStringLiteral("first record"));
    DiContainer container;
    container.registerSingleton<LoggerStorage>(storage);
    auto factories = std::make_shared<ViewModelFactories>();
    LogsViewModel::registerFactory(*factories);
    container.registerSingleton<ViewModelFactories>(factories);

    test::QmlTestHelper qml;
    ResolverScope::provide(qml.engine().rootContext(), container);
    ASSERT_NE(qml.load(QStringLiteral("qrc:/qt/qml/Quelt/Features/Logs/QueltLogs.qml")), nullptr);

    EXPECT_EQ(qml.findObject(QStringLiteral("logsTitle"))->property("text").toString(),
              QStringLiteral("Quelt matrix init logs"));
    EXPECT_EQ(qml.find(QStringLiteral("logsTopBar"))->height(), 48);
    EXPECT_EQ(qml.findObject(QStringLiteral("logsList"))->property("count").toInt(), 1);

    QObject *saveItem = qml.findObject(QStringLiteral("saveLogAsItem"));
    QObject *toggleItem = qml.findObject(QStringLiteral("toggleSavingItem"));
    ASSERT_NE(saveItem, nullptr);
    ASSERT_NE(toggleItem, nullptr);
    QObject *menu = qml.findObject(QStringLiteral("logsMenu"));
    const auto openMenu = [&] {
        EXPECT_TRUE(qml.click(QStringLiteral("logsMenuButton")));
        return qml.waitFor([&] { return menu->property("opened").toBool(); });
    };

    // Through the menu, as a user does.
    ASSERT_TRUE(openMenu());
    EXPECT_FALSE(saveItem->property("visible").toBool());
    EXPECT_EQ(toggleItem->property("text").toString(), QStringLiteral("Start saving"));
    ASSERT_TRUE(qml.click(qobject_cast<QQuickItem *>(toggleItem)));
    ASSERT_TRUE(qml.waitFor([&] { return !menu->property("visible").toBool(); }));

    EXPECT_TRUE(storage->isEnabled());
    EXPECT_EQ(toggleItem->property("text").toString(), QStringLiteral("Stop saving"));
    // Rebuilt: the record and the open line.
    EXPECT_EQ(qml.findObject(QStringLiteral("logsList"))->property("count").toInt(), 2);
    ASSERT_TRUE(openMenu());
    EXPECT_TRUE(saveItem->property("visible").toBool());
    qml.saveScreenshot(QStringLiteral("logs_screen_menu_saving"));
}

} // namespace
} // namespace quelt
