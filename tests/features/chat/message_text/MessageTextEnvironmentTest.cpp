// The message texts' outside world as the signed-in scope builds it: the
// permalink prefixes from the preferences, taps through the deep-link
// handling, and only web and mail links handed to the system.
#include "DiContainer.h"
#include "ILaunchUrlManager.h"
#include "IUrlOpener.h"
#include "MessageTextEnvironment.h"
#include "ViewModelFactories.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quelt {
namespace {

struct FakeLauncher : ILaunchUrlManager {
    QStringList launched;
    QCoro::Task<> launch(QString url, bool) override
    {
        // A QCoro task starts running as soon as it is called, and this one does not wait for
        // anything. The address is therefore in the list when launch() returns, and the test needs
        // no event loop.
        launched.append(url);
        co_return;
    }
};

struct FakeOpener : IUrlOpener {
    QList<QUrl> opened;
    bool openUrl(const QUrl &url) override
    {
        opened.append(url);
        // The answer is always true, so a false from openInBrowser() can only come from the
        // environment itself.
        return true;
    }
};

TEST(MessageTextEnvironment, IsBuiltFromTheSignedInServices)
{
    // The directory is removed when the test ends, so the preferences file leaves nothing behind
    // for later runs.
    QTemporaryDir dir;
    auto preferences = std::make_shared<QSettings>(dir.filePath(QStringLiteral("p.ini")), QSettings::IniFormat);
    preferences->setValue(QStringLiteral("matrix_permalink_base"), QStringLiteral("https://mt.example/"));
    preferences->setValue(QStringLiteral("web_invite_address"), QStringLiteral("https://web.example/#/"));
    auto launcher = std::make_shared<FakeLauncher>();
    auto opener = std::make_shared<FakeOpener>();
    DiContainer container;
    container.registerSingleton<QSettings>(preferences);
    container.registerSingleton<ILaunchUrlManager>(launcher);
    container.registerSingleton<IUrlOpener>(opener);
    ViewModelFactories factories;
    // The factory must be registered before create() can find it by name. The result is owned by
    // made, and environment is just a typed view of it that is null if another type was built.
    MessageTextEnvironment::registerFactory(factories);
    const std::unique_ptr<QObject> made = factories.create(MessageTextEnvironment::factoryName, container);
    auto *environment = qobject_cast<MessageTextEnvironment *>(made.get());
    ASSERT_NE(environment, nullptr);

    // A base without "#/" gets it added, while an address that already ends in "#/" is used as it
    // is.
    EXPECT_EQ(environment->matrixPermalinkPrefix(), QStringLiteral("https://mt.example/#/"));
    EXPECT_EQ(environment->appPermalinkPrefix(), QStringLiteral("https://web.example/#/"));
    EXPECT_TRUE(environment->mentions().isMention(QStringLiteral("https://web.example/#/@a:b")));
    // With another base in the preferences, a matrix.to address no longer counts as a mention.
    EXPECT_FALSE(environment->mentions().isMention(QStringLiteral("https://matrix.to/#/@a:b")));

    environment->launch(QStringLiteral("https://web.example/#/@a:b"));
    EXPECT_EQ(launcher->launched, QStringList{QStringLiteral("https://web.example/#/@a:b")});

    EXPECT_FALSE(environment->openInBrowser(QStringLiteral("javascript:alert(1)")));
    EXPECT_TRUE(environment->openInBrowser(QStringLiteral("https://x.io/a")));
    // The list holds one entry, which proves that the javascript address was stopped before it
    // reached the opener.
    EXPECT_EQ(opener->opened, QList<QUrl>{QUrl(QStringLiteral("https://x.io/a"))});
    // Without an account no picture address can be made.
    EXPECT_TRUE(environment->imageSource(QStringLiteral("mxc://s/m")).isEmpty());
}

} // namespace
} // namespace quelt
