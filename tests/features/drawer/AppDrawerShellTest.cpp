// The drawer in the whole window: switching accounts and signing out of one
// of two from the drawer rebuild the signed-in scope for the other account.

#include "AccountsFixture.h"
#include "AppDrawerViewModel.h"
#include "AppStartup.h"
#include "AppThemeProvider.h"
#include "AuthManager.h"
#include "LocalServerPresets.h"
#include "QmlTestHelper.h"
#include "SignedInServices.h"
#include "ThemeController.h"

#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;
using namespace std::chrono_literals;

namespace {

// Every host answers from this machine, so the connectivity check stays here.
class LocalResolver final : public IHostResolver {
public:
    QCoro::Task<QStringList> lookup(QString) override { co_return QStringList{QStringLiteral("127.0.0.1")}; }
};

class OnlineSource final : public IConnectivitySource {
public:
    QString current() const override { return QStringLiteral("online"); }
};

class AppDrawerShellTest : public ::testing::Test {
protected:
    void start()
    {
        for (const QString &name : {QStringLiteral("default_client"), QStringLiteral("second")}) {
            const auto user = AccountsEnvironment::newUser(QStringLiteral("shell"));
            users.insert(name, user.userId);
            env.seedSession(name, user);
        }
        env.store(Matrix::instancesKey, QStringLiteral("default_client,second"));
        matrix = env.makeMatrix();
        InitializationRepository::Options options;
        options.preferences = std::make_shared<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat);
        options.preferences->setValue(QStringLiteral("experimental_multi_account"), true);
        test::keepServerPresetsLocal(*options.preferences);
        options.secureStorage = env.storage;
        options.transport = env.transport;
        options.mediaCacheDirectory = dir.filePath("media");
        startup = std::make_unique<AppStartup>(container, *matrix, std::move(options));
        startup->setEngine(&helper.engine());
        startup->setConnectivityDevices(source, std::make_shared<LocalResolver>());
        themeSettings = std::make_unique<QSettings>(dir.filePath("theme.ini"), QSettings::IniFormat);
        theme = std::make_unique<AppThemeProvider>(themeSettings.get());
        ThemeController::useProvider(helper.engine(), theme.get());
        ASSERT_NE(helper.load(QStringLiteral("qrc:/qt/qml/Quelt/App/Main.qml"),
                              {{QStringLiteral("startup"), QVariant::fromValue(startup.get())}}, QSize(1000, 700)),
                  nullptr);
        ASSERT_TRUE(QmlTestHelper::waitFor([this] { return startup->phase() != QLatin1String("initial"); }, 30s));
        ASSERT_EQ(startup->phase(), QStringLiteral("success"));
        // The drawer reaches the same accounts manager as the window.
        container.registerSingleton<Matrix>(std::shared_ptr<Matrix>(matrix.get(), [](Matrix *) {}));
        ASSERT_TRUE(QmlTestHelper::waitFor([this] { return shown("homeScreen"); }, 20s));
    }

    bool shown(const char *name) const
    {
        QQuickItem *item = helper.find(QString::fromLatin1(name));
        return item && item->isVisible() && item->width() > 0;
    }
    // Opens the drawer and waits until both accounts are listed.
    AppDrawerViewModel *openDrawer()
    {
        EXPECT_TRUE(helper.click(QStringLiteral("chatMainMenu")));
        QQuickItem *drawer = nullptr;
        EXPECT_TRUE(QmlTestHelper::waitFor([&] { return (drawer = helper.find(QStringLiteral("appDrawer"))) != nullptr; }));
        auto *model = drawer ? qvariant_cast<AppDrawerViewModel *>(drawer->property("viewModel")) : nullptr;
        EXPECT_NE(model, nullptr);
        if (model) {
            EXPECT_TRUE(QmlTestHelper::waitFor(
                [&] { return model->loadingCount() == 0 && model->accounts().size() == 2; }, 20s));
        }
        // Columns place their rows when the window is drawn.
        helper.window()->grabWindow();
        return model;
    }
    QQuickItem *row(const QString &clientName) const
    {
        return helper.find(QStringLiteral("drawerAccount_") + users.value(clientName));
    }
    // Waits until the window shows a signed-in scope other than `before`.
    bool rebuiltAfter(const QPointer<QQuickItem> &before)
    {
        return QmlTestHelper::waitFor(
            [&] {
                return before.isNull() && startup->scope() == QLatin1String("signedIn") && shown("homeScreen");
            },
            20s);
    }

    QTemporaryDir dir;
    AccountsEnvironment env;
    // Outlives the start-up object: its connectivity watch lets go of the
    // source only when the start-up object's children go.
    std::shared_ptr<OnlineSource> source = std::make_shared<OnlineSource>();
    QHash<QString, QString> users;
    std::unique_ptr<Matrix> matrix;
    DiContainer container;
    std::unique_ptr<AppStartup> startup;
    std::unique_ptr<QSettings> themeSettings;
    std::unique_ptr<AppThemeProvider> theme;
    QmlTestHelper helper;
};

TEST_F(AppDrawerShellTest, TappingTheOtherAccountRebuildsTheScopeForIt)
{
    start();
    const QString first = matrix->activeClientName();
    const QString other = first == QLatin1String("second") ? QStringLiteral("default_client") : QStringLiteral("second");
    QPointer<QQuickItem> before = helper.find(QStringLiteral("authorizedUserScope"));
    std::weak_ptr<SignedInServices> oldServices = startup->signedInServices();
    ASSERT_NE(openDrawer(), nullptr);
    ASSERT_NE(row(other), nullptr);

    ASSERT_TRUE(helper.click(row(other)));
    ASSERT_TRUE(rebuiltAfter(before));
    EXPECT_EQ(matrix->activeClientName(), other);
    // The per-account services of the old scope went with it.
    EXPECT_TRUE(oldServices.expired() || oldServices.lock()->isDisposed());
    EXPECT_EQ(startup->signedInServices()->client(), matrix->clientByName(other));

    AppDrawerViewModel *drawer = openDrawer();
    ASSERT_NE(drawer, nullptr);
    EXPECT_EQ(drawer->userId(), users.value(other));
    EXPECT_TRUE(row(other)->property("selected").toBool());
}

TEST_F(AppDrawerShellTest, SigningOutOfOneAccountLeavesTheOtherSignedIn)
{
    start();
    const QString first = matrix->activeClientName();
    const QString other = first == QLatin1String("second") ? QStringLiteral("default_client") : QStringLiteral("second");
    QPointer<QQuickItem> before = helper.find(QStringLiteral("authorizedUserScope"));
    ASSERT_NE(openDrawer(), nullptr);
    ASSERT_TRUE(helper.click(QStringLiteral("drawerLogout")));
    // The sheet slides in; tap once it stands.
    ASSERT_TRUE(QmlTestHelper::waitFor([this] {
        QQuickItem *button = helper.find(QStringLiteral("logoutSubmit"));
        if (!button || !button->isVisible())
            return false;
        const QRectF area = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
        QObject *navigator = helper.findObject(QStringLiteral("signedInNavigator"));
        return QRectF(QPointF(0, 0), helper.window()->size()).contains(area) && navigator
            && !navigator->property("transitioning").toBool();
    }));
    ASSERT_TRUE(helper.click(QStringLiteral("logoutSubmit")));

    ASSERT_TRUE(rebuiltAfter(before));
    EXPECT_EQ(matrix->activeClientName(), other);
    ASSERT_EQ(matrix->loggedInClients().size(), 1);
    EXPECT_EQ(matrix->loggedInClients().first()->clientName(), other);
    EXPECT_EQ(container.resolve<AuthManager>()->userState(), AuthorizedStatus::authorized);
}

} // namespace
