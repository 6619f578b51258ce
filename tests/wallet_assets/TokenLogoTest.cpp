// Token logos: only https (or the application's own images), no headers of
// the program's, the size cap handed to the transport, and refusals before
// anything is sent.
#include <AssetsService.h>
#include <TokenLogoLoader.h>

#include "FakeTransport.h"

#include <Await.h>
#include <WalletCoreError.h>

#include <gtest/gtest.h>

namespace quelt::kestrom {
namespace {

using quelt::test::await;

TEST(TokenLogoTest, LogosComeOverHttpsWithinTheCapOnly)
{
    // Answers by path alone: big.png is the one reply with the last flag set, gone.png is a 404,
    // and other paths give three bytes of image data.
    matrix::test::FakeTransport transport([](const matrix::HttpRequest &request) -> std::optional<matrix::test::Canned> {
        if (request.url.path() == QStringLiteral("/big.png"))
            return matrix::test::Canned{200, {}, {}, true};
        if (request.url.path() == QStringLiteral("/gone.png"))
            return matrix::test::Canned{404, "no", {}, false};
        return matrix::test::Canned{200, "PNG", {}, false};
    });
    TokenLogoLoader loader(transport);

    EXPECT_EQ(await(loader.load(QStringLiteral("https://icons.example/usdt.png"))), QByteArray("PNG"));
    ASSERT_EQ(transport.requests().size(), 1);
    // Read before the next loads add further requests to the list.
    const matrix::HttpRequest &sent = transport.requests().front();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_TRUE(sent.headers.isEmpty()) << "no header of the program's, no credentials";
    EXPECT_EQ(sent.maxResponseBytes, kMaxLogoBytes);

    EXPECT_THROW(await(loader.load(QStringLiteral("https://icons.example/big.png"))), walletcore::WalletCoreError);
    EXPECT_THROW(await(loader.load(QStringLiteral("https://icons.example/gone.png"))), walletcore::WalletCoreError);

    // Each address breaks the rule in its own way: plain http, credentials before the host, three
    // other schemes, and no address at all. They give invalid_argument, unlike the WalletCoreError
    // of a load that was tried and failed.
    for (const char *refused : {"http://icons.example/a.png", "https://u:p@icons.example/a.png", "data:image/png;base64,AA",
                                "file:///etc/hosts", "ftp://icons.example/a.png", ""}) {
        EXPECT_THROW(await(loader.load(QString::fromLatin1(refused))), std::invalid_argument) << refused;
    }
    // The three are usdt.png, big.png and gone.png, since failed loads were sent too.
    EXPECT_EQ(transport.requests().size(), 3) << "refused logos send nothing";

    // An image the application carries.
    const QByteArray abi = await(loader.load(QStringLiteral("qrc:/packages/kestrom_helper/assets/abi/TokenRoot.abi.json")));
    // The bundled ABI takes the place of an image: the point is that the resource's bytes arrive,
    // and JSON is easy to recognise by its first character.
    EXPECT_TRUE(abi.startsWith('{'));
    // A qrc address is accepted, so a missing resource counts as a failed load and not as a
    // refused address.
    EXPECT_THROW(await(loader.load(QStringLiteral("qrc:/no/such.png"))), walletcore::WalletCoreError);
}

} // namespace
} // namespace quelt::kestrom
