#include "PictureServer.h"
#include "UiQmlFixture.h"

#include <AuthenticatedImageProvider.h>

#include <QQuickItem>

namespace quelt::test {
namespace {

// Avatars as the user sees them, with the image loader of the application
// and two loopback servers: the homeserver and some other host.
class AvatarMediaQmlTest : public UiQmlFixture {
protected:
    void SetUp() override
    {
        UiQmlFixture::SetUp();
        source->set(
            matrix::SessionAuthorizer::forCredentials(homeserver.url(QStringLiteral("/")), QStringLiteral("secret-token")));
        AuthenticatedImageProvider::install(helper->engine(), source);
    }

    QQuickItem *loadAvatar(const QUrl &url, bool authorized)
    {
        const QString qml = QStringLiteral(R"(
import QtQuick
import Quelt.Ui
Rectangle {
    color: "white"
    ChatItemAvatar {
        objectName: "avatar"; size: 40; padding: ({left: 0, top: 0, right: 0, bottom: 0})
        name: "Dana"; url: "%1"; isAuthorized: %2
    }
}
)")
                                .arg(url.toString(), authorized ? "true" : "false");
        if (!helper->load(qml))
            return nullptr;
        QQuickItem *avatar = helper->find(QStringLiteral("avatar"));
        QQuickItem *picture = avatar->findChild<QQuickItem *>(QStringLiteral("avatarPicture"));
        waitUntilSignalled({{picture, SIGNAL(drawnChanged())}, {picture, SIGNAL(statusChanged())}}, [&] {
            return picture->property("drawn").toBool() || avatar->property("showsInitial").toBool();
        });
        return avatar;
    }

    PictureServer homeserver{Qt::red};
    PictureServer elsewhere{Qt::blue};
    std::shared_ptr<MediaAuthSource> source = std::make_shared<MediaAuthSource>();
};

TEST_F(AvatarMediaQmlTest, HomeserverPictureCarriesTheTokenAndShowsInItsCircle)
{
    QQuickItem *avatar = loadAvatar(homeserver.url(QStringLiteral("/picture")), true);
    ASSERT_NE(avatar, nullptr);
    ASSERT_TRUE(avatar->property("showsPicture").toBool());
    ASSERT_FALSE(homeserver.authorizations().isEmpty());
    for (const QByteArray &authorization : homeserver.authorizations())
        EXPECT_EQ(authorization, QByteArray("Bearer secret-token"));
    const QImage shot = helper->window()->grabWindow();
    EXPECT_EQ(shot.pixelColor(20, 20), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(1, 1), QColor(Qt::white));
}

TEST_F(AvatarMediaQmlTest, OtherHostsAreNeverAskedAndUnauthorizedAvatarsNeverSeeTheToken)
{
    // An avatar address on another host falls back to the initial without
    // that host ever hearing from us.
    QQuickItem *foreign = loadAvatar(elsewhere.url(QStringLiteral("/picture")), true);
    ASSERT_NE(foreign, nullptr);
    EXPECT_FALSE(foreign->property("showsPicture").toBool());
    EXPECT_TRUE(foreign->property("showsInitial").toBool());
    EXPECT_TRUE(elsewhere.authorizations().isEmpty());

    QQuickItem *open = loadAvatar(homeserver.url(QStringLiteral("/picture")), false);
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(open->property("showsPicture").toBool());
    ASSERT_FALSE(homeserver.authorizations().isEmpty());
    for (const QByteArray &authorization : homeserver.authorizations())
        EXPECT_TRUE(authorization.isEmpty());
}

TEST_F(AvatarMediaQmlTest, ALargerThumbnailIsScaledToTheAvatar)
{
    for (const bool authorized : {true, false}) {
        QQuickItem *avatar = loadAvatar(homeserver.url(QStringLiteral("/large")), authorized);
        ASSERT_NE(avatar, nullptr);
        ASSERT_TRUE(avatar->property("showsPicture").toBool()) << authorized;
        // Drawn at the avatar's size, cut to its circle.
        EXPECT_EQ(avatar->findChild<QQuickItem *>(QStringLiteral("avatarPicture"))->width(), 40);
        const QImage shot = helper->window()->grabWindow();
        EXPECT_EQ(shot.pixelColor(20, 20), QColor(Qt::red)) << authorized;
        EXPECT_EQ(shot.pixelColor(1, 1), QColor(Qt::white)) << authorized;
        EXPECT_EQ(shot.pixelColor(41, 20), QColor(Qt::white)) << "nothing spills beside the avatar";
    }
}

TEST_F(AvatarMediaQmlTest, MissingPictureFallsBackToTheInitial)
{
    QQuickItem *avatar = loadAvatar(homeserver.url(QStringLiteral("/missing")), true);
    ASSERT_NE(avatar, nullptr);
    EXPECT_TRUE(avatar->property("showsInitial").toBool());
    EXPECT_EQ(avatar->findChild<QQuickItem *>(QStringLiteral("textAvatarInitial"))->property("text").toString(),
              QStringLiteral("D"));
}

} // namespace
} // namespace quelt::test
