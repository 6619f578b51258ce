// Media addresses: mxc ids to the authenticated media paths.

#include "MatrixClientExtension.h"
#include "MatrixUriExt.h"
#include "QtGTestPrinters.h"

#include <gtest/gtest.h>

using namespace quelt;

namespace {

TEST(MatrixUriExt, ThumbnailAndDownloadAddresses)
{
    using matrix::MediaApi;
    struct Case {
        const char *mxc;
        const char *homeserver;
        MediaApi api;
        double width, height;
        const char *thumbnail;
        const char *download;
    };
    const std::vector<Case> cases{
        {"mxc://example.org/abc", "https://hs.example.org", MediaApi::Authenticated, 64, 48,
         "https://hs.example.org/_matrix/client/v1/media/thumbnail/example.org/abc?width=64&height=48&method=crop&animated=false",
         "https://hs.example.org/_matrix/client/v1/media/download/example.org/abc"},
        // A port in the server name stays in the path; sizes are rounded
        // halves away from zero.
        {"mxc://media.example.org:8448/xyz", "https://hs.example.org:8008/", MediaApi::Authenticated, 32.5, 19.5,
         "https://hs.example.org:8008/_matrix/client/v1/media/thumbnail/media.example.org:8448/xyz?width=33&height=20&method=crop&animated=false",
         "https://hs.example.org:8008/_matrix/client/v1/media/download/media.example.org:8448/xyz"},
        // A homeserver behind a path prefix keeps it for both.
        {"mxc://example.org/abc", "http://127.0.0.1:4000/base/", MediaApi::Authenticated, 10.4, 0.5,
         "http://127.0.0.1:4000/base/_matrix/client/v1/media/thumbnail/example.org/abc?width=10&height=1&method=crop&animated=false",
         "http://127.0.0.1:4000/base/_matrix/client/v1/media/download/example.org/abc"},
        // A server without authenticated media.
        {"mxc://example.org/abc", "https://hs.example.org", MediaApi::Legacy, 64, 48,
         "https://hs.example.org/_matrix/media/v3/thumbnail/example.org/abc?width=64&height=48&method=crop&animated=false",
         "https://hs.example.org/_matrix/media/v3/download/example.org/abc"},
        {"https://example.org/abc", "https://hs.example.org", MediaApi::Authenticated, 64, 48, "", ""},
        {"mxc://example.org/abc", "", MediaApi::Authenticated, 64, 48, "", ""},
    };
    for (const auto &c : cases) {
        const QUrl mxc(QString::fromLatin1(c.mxc));
        const matrix::MediaEndpoints media(QUrl(QString::fromLatin1(c.homeserver)), c.api);
        EXPECT_EQ(MatrixUriExt::getThumbnailUriV1(mxc, media, c.width, c.height).toString(), c.thumbnail) << c.mxc;
        EXPECT_EQ(MatrixUriExt::getDownloadUriV1(mxc, media).toString(), c.download) << c.mxc;
    }
}

TEST(MatrixClientExtension, DiscoveryKeepsOnlyTheServers)
{
    const auto info = MatrixClientExtension::parseDiscoveryInformationWithoutAdditionalProperties(
        {{"m.homeserver", QJsonObject{{"base_url", "https://hs.example.org"}}},
         {"m.identity_server", QJsonObject{{"base_url", "https://id.example.org"}}},
         {"org.example.extra", QJsonObject{{"x", 1}}}});
    EXPECT_EQ(info.homeserver, QUrl("https://hs.example.org"));
    EXPECT_EQ(info.identityServer, QUrl("https://id.example.org"));
    EXPECT_TRUE(info.additionalProperties.isEmpty());

    const auto noIdentity = MatrixClientExtension::parseDiscoveryInformationWithoutAdditionalProperties(
        {{"m.homeserver", QJsonObject{{"base_url", "https://hs.example.org"}}}, {"m.identity_server", "bad"}});
    EXPECT_FALSE(noIdentity.identityServer);
    EXPECT_THROW(MatrixClientExtension::parseDiscoveryInformationWithoutAdditionalProperties({{"m.homeserver", "x"}}),
                 matrix::MatrixException);
}

} // namespace
