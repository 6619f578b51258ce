#include "PictureServer.h"

#include <AuthenticatedImageProvider.h>

#include <gtest/gtest.h>

#include <QImage>
#include <QQuickTextureFactory>
#include <QSignalSpy>

#include <memory>

namespace quelt {
namespace {

using test::PictureServer;

struct Loaded {
    QImage image;
    QString error;
};

class AuthenticatedImageProviderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(homeserver.port(), 0);
        ASSERT_NE(elsewhere.port(), 0);
        source->set(
            matrix::SessionAuthorizer::forCredentials(homeserver.url(QStringLiteral("/")), QStringLiteral("secret-token")));
    }

    Loaded load(const QUrl &url, QSize requested = {})
    {
        const QString id = QString::fromUtf8(QUrl::toPercentEncoding(url.toString()));
        std::unique_ptr<QQuickImageResponse> response(provider.requestImageResponse(id, requested));
        QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
        EXPECT_TRUE(finished.wait(10000));
        Loaded loaded;
        loaded.error = response->errorString();
        std::unique_ptr<QQuickTextureFactory> factory(response->textureFactory());
        if (factory)
            loaded.image = factory->image();
        return loaded;
    }

    PictureServer homeserver{Qt::red};
    PictureServer elsewhere{Qt::blue};
    std::shared_ptr<MediaAuthSource> source = std::make_shared<MediaAuthSource>();
    AuthenticatedImageProvider provider{source};
};

TEST_F(AuthenticatedImageProviderTest, TokenGoesToTheHomeserverOnly)
{
    const Loaded own = load(homeserver.url(QStringLiteral("/picture")));
    EXPECT_TRUE(own.error.isEmpty()) << own.error.toStdString();
    EXPECT_EQ(own.image.pixelColor(0, 0), QColor(Qt::red));
    ASSERT_EQ(homeserver.authorizations().size(), 1);
    EXPECT_EQ(homeserver.authorizations().at(0), QByteArray("Bearer secret-token"));

    // Same host, other port: another server, which is never asked at all.
    const Loaded other = load(elsewhere.url(QStringLiteral("/picture")));
    EXPECT_TRUE(other.image.isNull());
    EXPECT_FALSE(other.error.isEmpty());
    EXPECT_TRUE(elsewhere.authorizations().isEmpty());
}

TEST_F(AuthenticatedImageProviderTest, PicturesComeFromTheHomeserverOnly)
{
    // An address in someone's event must not make us contact its host, with
    // or without a session, nor a server named by a look-alike address.
    const QString port = QString::number(elsewhere.port());
    const QList<QUrl> refused = {
        elsewhere.url(QStringLiteral("/picture")),
        QUrl(QStringLiteral("http://localhost:%1/picture").arg(port)),
        QUrl(QStringLiteral("http://127.0.0.1:%1@127.0.0.1:%2/picture").arg(homeserver.port()).arg(port)),
    };
    for (const QUrl &url : refused) {
        const Loaded loaded = load(url);
        EXPECT_TRUE(loaded.image.isNull()) << url.toString().toStdString();
        EXPECT_FALSE(loaded.error.isEmpty()) << url.toString().toStdString();
    }
    source->set(std::nullopt);
    EXPECT_FALSE(load(homeserver.url(QStringLiteral("/picture"))).error.isEmpty());
    EXPECT_TRUE(elsewhere.authorizations().isEmpty());
    EXPECT_TRUE(homeserver.authorizations().isEmpty());
}

TEST_F(AuthenticatedImageProviderTest, RedirectToAnotherServerDropsTheToken)
{
    homeserver.redirectTo(elsewhere.url(QStringLiteral("/picture")));
    const Loaded loaded = load(homeserver.url(QStringLiteral("/moved")));
    EXPECT_EQ(loaded.image.pixelColor(0, 0), QColor(Qt::blue));
    ASSERT_EQ(homeserver.authorizations().size(), 1);
    EXPECT_EQ(homeserver.authorizations().at(0), QByteArray("Bearer secret-token"));
    ASSERT_EQ(elsewhere.authorizations().size(), 1);
    EXPECT_TRUE(elsewhere.authorizations().at(0).isEmpty());

    // And a redirect back to the homeserver takes it along again.
    homeserver.redirectTo(elsewhere.url(QStringLiteral("/moved")));
    elsewhere.redirectTo(homeserver.url(QStringLiteral("/picture")));
    const Loaded back = load(homeserver.url(QStringLiteral("/moved")));
    EXPECT_EQ(back.image.pixelColor(0, 0), QColor(Qt::red));
    ASSERT_EQ(elsewhere.authorizations().size(), 2);
    EXPECT_TRUE(elsewhere.authorizations().at(1).isEmpty());
    EXPECT_EQ(homeserver.authorizations().last(), QByteArray("Bearer secret-token"));
}

TEST_F(AuthenticatedImageProviderTest, SignedOutLoadsWithoutToken)
{
    // Signed out, the session still names the server being signed in to.
    source->set(matrix::SessionAuthorizer::forCredentials(homeserver.url(QStringLiteral("/")), QString()));
    const Loaded loaded = load(homeserver.url(QStringLiteral("/picture")));
    EXPECT_FALSE(loaded.image.isNull());
    ASSERT_EQ(homeserver.authorizations().size(), 1);
    EXPECT_TRUE(homeserver.authorizations().at(0).isEmpty());
}

TEST_F(AuthenticatedImageProviderTest, FailuresReportAnErrorAndNoPicture)
{
    const QList<QUrl> failing = {
        homeserver.url(QStringLiteral("/missing")),
        QUrl(QStringLiteral("file:///etc/hostname")),
        QUrl(QStringLiteral("qrc:/qt/qml/Quelt/Ui/ButtonBase.qml")),
        QUrl(QStringLiteral("not a url")),
    };
    for (const QUrl &url : failing) {
        const Loaded loaded = load(url);
        EXPECT_TRUE(loaded.image.isNull()) << url.toString().toStdString();
        EXPECT_FALSE(loaded.error.isEmpty()) << url.toString().toStdString();
    }
    // Endless redirects stop.
    homeserver.redirectTo(homeserver.url(QStringLiteral("/moved")));
    const Loaded loop = load(homeserver.url(QStringLiteral("/moved")));
    EXPECT_TRUE(loop.image.isNull());
    EXPECT_EQ(homeserver.authorizations().size(), 1 + 1 + AuthenticatedImageProvider::kMaxRedirects);
}

TEST_F(AuthenticatedImageProviderTest, ScalesDownToCoverTheRequestedSize)
{
    const Loaded loaded = load(homeserver.url(QStringLiteral("/picture")), QSize(16, 16));
    EXPECT_EQ(loaded.image.size(), QSize(32, 16));
}

TEST(SameOriginTest, SchemeHostAndPortMustAllMatch)
{
    struct Case {
        const char *a;
        const char *b;
        bool same;
    } cases[] = {
        {"https://matrix.example.org", "https://matrix.example.org/_matrix/media", true},
        {"https://matrix.example.org", "https://MATRIX.example.org:443/x", true},
        {"http://h.org", "http://h.org:80/x", true},
        {"https://matrix.example.org", "http://matrix.example.org/x", false},
        {"https://matrix.example.org", "https://matrix.example.org:8448/x", false},
        {"https://matrix.example.org", "https://evil.example.org/x", false},
        {"https://matrix.example.org", "https://matrix.example.org.evil.com/x", false},
        {"https://matrix.example.org", "https://user@evil.com/matrix.example.org", false},
        {"https://matrix.example.org", "file:///matrix.example.org", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(matrix::isSameOrigin(QUrl(QString::fromLatin1(c.a)), QUrl(QString::fromLatin1(c.b))),
                  c.same)
            << c.a << " vs " << c.b;
    }
}

} // namespace
} // namespace quelt
