// The send pages' results turned into reports: ether and TRX carry no
// symbol of their own, tokens keep theirs and their icon, the comment comes
// through, and a result without a transaction is no report.

#include "WalletSendPageResults.h"

#include <QVariantMap>

#include <gtest/gtest.h>

using namespace quelt::sendmanager;

namespace {

// Feeds hand-built QVariantMaps to ethereumResultFrom and tronResultFrom and compares the whole
// struct that comes back. Each converter returns an optional around a variant, so has_value is
// asserted before std::get reads the network's own struct. The recipient travels beside the map as
// a separate argument.
TEST(PageResults, EthereumMapsBecomeReports)
{
    // The map does name an icon, yet the expected report has none: for ETH the icon is dropped
    // along with the symbol.
    const auto ether = ethereumResultFrom(
        QVariantMap{{"transaction", "0xh"}, {"amount", "0.5"}, {"symbol", "ETH"}, {"comment", "hi"},
                    {"tokenImageUrl", "https://logos/eth.png"}},
        "0xdest");
    ASSERT_TRUE(ether.has_value());
    EXPECT_EQ(std::get<WalletSendResultEthereum>(*ether),
              (WalletSendResultEthereum{"0xdest", "0.5", std::nullopt, "0xh", QString("hi"), std::nullopt}));

    // An empty comment must come out as nullopt, not as an empty QString.
    const auto token = ethereumResultFrom(QVariantMap{{"transaction", "0xh"}, {"amount", "3"}, {"symbol", "USDT"},
                                                      {"comment", ""}, {"tokenImageUrl", "https://logos/usdt.png"}},
                                          "0xdest");
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(std::get<WalletSendResultEthereum>(*token),
              (WalletSendResultEthereum{"0xdest", "3", QString("USDT"), "0xh", std::nullopt,
                                        QString("https://logos/usdt.png")}));

    EXPECT_FALSE(ethereumResultFrom(QVariantMap{{"amount", "1"}}, "0xdest").has_value());
    EXPECT_FALSE(ethereumResultFrom(QVariant(), "0xdest").has_value());
}

TEST(PageResults, TronMapsBecomeReports)
{
    // An empty transaction still makes a report, because the key is there; compare the map without
    // the key below. The markup in the comment must pass through unescaped.
    const auto trx = tronResultFrom(
        QVariantMap{{"transaction", ""}, {"amount", "7"}, {"symbol", "TRX"}, {"comment", "<b>"}}, "TDest");
    ASSERT_TRUE(trx.has_value());
    EXPECT_EQ(std::get<WalletSendResultTron>(*trx),
              (WalletSendResultTron{"TDest", "7", std::nullopt, "", QString("<b>"), std::nullopt}));

    // Here the comment key is missing altogether, which gives nullopt too.
    const auto token = tronResultFrom(QVariantMap{{"transaction", "tid"}, {"amount", "1"}, {"symbol", "USDT"},
                                                  {"tokenImageUrl", "https://logos/usdt.png"}},
                                      "TDest");
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(std::get<WalletSendResultTron>(*token),
              (WalletSendResultTron{"TDest", "1", QString("USDT"), "tid", std::nullopt,
                                    QString("https://logos/usdt.png")}));
    EXPECT_FALSE(tronResultFrom(QVariantMap{{"amount", "1"}}, "TDest").has_value());
}

} // namespace
