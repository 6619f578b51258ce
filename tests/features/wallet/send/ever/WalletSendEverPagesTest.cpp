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

// A token on the built-in Venom table shows that table's logo on Venom and
// its own logo on Everscale; a logo that is no https address gives no icon.
TEST(WalletSendEverPages, TokenIconsFollowTheNetwork)
{
    struct Case {
        const char *name;
        bool venom;
        std::optional<QString> tableLogo;
        QString ownLogo;
        QString icon;
        QString network;
    };
    const QString own = QStringLiteral("https://logos.example.org/qube.png");
    const QString table = QStringLiteral("https://venom.example.org/qube.svg");
    const Case cases[] = {
        {"venom, on the table", true, table, own, table, QStringLiteral("Venom")},
        {"venom, not on the table", true, std::nullopt, own, own, QStringLiteral("Venom")},
        {"everscale ignores the table", false, table, own, own, QStringLiteral("Everscale")},
        {"an unreadable logo", false, std::nullopt, QStringLiteral("http://[broken"), QString(), QStringLiteral("Everscale")},
        {"a plain http logo", false, std::nullopt, QStringLiteral("http://logos.example.org/q.png"), QString(),
         QStringLiteral("Everscale")},
        {"a local file", false, std::nullopt, QStringLiteral("file:///home/user/.ssh/id_rsa"), QString(),
         QStringLiteral("Everscale")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto sources = std::make_shared<FakeSources>();
        sources->venom = c.venom;
        sources->venomLogo = c.tableLogo;
        sources->tokenList[0].logoURI = c.ownLogo;
        WalletSendEverPageModel model(std::make_shared<FakeSendRepository>(), sources, {});
        EXPECT_EQ(model.networkName(), c.network);
        const QVariantList rows = model.tokenRows();
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows[1].toMap().value(QStringLiteral("iconUrl")).toString(), c.icon);
        EXPECT_TRUE(rows[0].toMap().value(QStringLiteral("selected")).toBool()) << "the native coin is the start";
    }
}

} // namespace
} // namespace quelt::test
