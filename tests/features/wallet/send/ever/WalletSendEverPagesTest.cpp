// Making a send popup's model for an account and a destination: the flow's
// repository is made for exactly that pair, a kind of wallet that cannot
// sign stops before any form, and the title falls back to the user id.

#include "SendEverFixtures.h"

#include <WalletSendEverPages.h>

#include <gtest/gtest.h>

namespace quelt::test {
namespace {

using namespace sendever;

TEST(WalletSendEverPages, MakesTheFlowForTheAccountAndDestination)
{
    walletcore::keystore::KeyAccount account;
    account.account.tonWallet.address = address('5');
    QStringList asked;
    auto repository = std::make_shared<FakeSendRepository>();
    WalletSendEverPages pages(
        [&](const walletcore::keystore::KeyAccount &a, const QString &destination) -> std::shared_ptr<IWalletSendEverRepository> {
            asked << a.address().address() + QStringLiteral(" -> ") + destination;
            if (destination == QLatin1String("unsupported"))
                throw std::runtime_error("this wallet kind cannot sign");
            return repository;
        },
        [](const walletcore::keystore::KeyAccount &) { return std::make_shared<FakeSources>(); });

    struct Case {
        const char *name;
        const char *recipient;
        const char *title;
    };
    const Case cases[] = {{"named", "Alice", "Alice"}, {"nameless", "", "@alice:example.org"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto model = pages.make({account, address('1').address(), QString::fromLatin1(c.recipient),
                                 QStringLiteral("@alice:example.org"), false});
        ASSERT_TRUE(model);
        EXPECT_EQ(model->title(), QString::fromLatin1(c.title));
        EXPECT_EQ(model->screen(), QStringLiteral("init"));
        EXPECT_FALSE(model->showTabs()) << "no NFT tab for a donation";
    }
    EXPECT_EQ(asked.value(0), address('5').address() + QStringLiteral(" -> ") + address('1').address());

    EXPECT_THROW(pages.make({account, QStringLiteral("unsupported"), QString(), QString(), true}), std::runtime_error);
}

} // namespace
} // namespace quelt::test
