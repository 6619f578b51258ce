#pragma once

// The whole program's window, signed in with a fresh account on the test
// homeserver, for tests that drive a route as the user reaches it. Header
// only: include it from tests that link the app's start-up.

#include "AccountsFixture.h"
#include "AppStartup.h"
#include "AppThemeProvider.h"
#include "IMediaPicker.h"
#include "LocalServerPresets.h"
#include "QmlTestHelper.h"
#include "ThemeController.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace quelt::test {

class SignedInWindow {
public:
    // Signs a new user named after `userPrefix` in and waits for the home.
    ::testing::AssertionResult open(const QString &userPrefix)
    {
        using namespace std::chrono_literals;
        const auto me = AccountsEnvironment::newUser(userPrefix);
        user = me;
        env.seedSession(QStringLiteral("default_client"), me);
        env.store(Matrix::instancesKey, QStringLiteral("default_client"));
        matrix = env.makeMatrix();
        InitializationRepository::Options options;
        options.preferences = std::make_shared<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat);
        keepServerPresetsLocal(*options.preferences);
        options.secureStorage = env.storage;
        options.transport = env.transport;
        options.mediaCacheDirectory = dir.filePath("media");
        if (mediaPicker)
            options.mediaPicker = mediaPicker;
        if (configure)
            configure(options, *matrix);
        startup = std::make_unique<AppStartup>(container, *matrix, std::move(options));
        startup->setEngine(&helper.engine());
        startup->setConnectivityDevices(std::make_shared<OnlineSource>(), std::make_shared<LocalResolver>());
        themeSettings = std::make_unique<QSettings>(dir.filePath("theme.ini"), QSettings::IniFormat);
        theme = std::make_unique<AppThemeProvider>(themeSettings.get());
        ThemeController::useProvider(helper.engine(), theme.get());
        if (!helper.load(QStringLiteral("qrc:/qt/qml/Quelt/App/Main.qml"),
                         {{QStringLiteral("startup"), QVariant::fromValue(startup.get())}}, QSize(1000, 760)))
            return ::testing::AssertionFailure() << "the window did not load";
        if (!QmlTestHelper::waitFor([&] { return startup->phase() != QLatin1String("initial"); }, 30s) ||
            startup->phase() != QLatin1String("success"))
            return ::testing::AssertionFailure() << "start-up ended in " << startup->phase().toStdString();
        if (!QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("homeScreen")) != nullptr; }, 20s))
            return ::testing::AssertionFailure() << "the signed-in home did not show";
        return ::testing::AssertionSuccess();
    }

    QTemporaryDir dir;
    // The window's pickers; set before open() to answer them in a test.
    std::shared_ptr<IMediaPicker> mediaPicker;
    // Set before open() to change the start-up's options (a wallet layer
    // start, for instance).
    std::function<void(InitializationRepository::Options &, Matrix &)> configure;
    AccountsEnvironment env;
    std::unique_ptr<Matrix> matrix;
    DiContainer container;
    std::unique_ptr<AppStartup> startup;
    QmlTestHelper helper;
    std::unique_ptr<QSettings> themeSettings;
    std::unique_ptr<AppThemeProvider> theme;
    // The signed-in user, with the password the server knows.
    tesths::TestUser user;

private:
    class LocalResolver final : public IHostResolver {
    public:
        QCoro::Task<QStringList> lookup(QString) override { co_return QStringList{QStringLiteral("127.0.0.1")}; }
    };
    class OnlineSource final : public IConnectivitySource {
    public:
        QString current() const override { return QStringLiteral("online"); }
    };
};

} // namespace quelt::test
