// The transfer message of a Tron send.

#include "WalletSendResultTron.h"

#include <gtest/gtest.h>

using namespace quelt;

namespace {

// Builds transfer results by hand and compares the HTML message, the shortened address and the
// chosen picture with exact expected values. No page, account or network takes part, so a change
// in the wording or the markup shows up here directly.
TEST(WalletSendResultTron, TheMessageLinksTheExplorerAndEscapesWhatCameFromOutside)
{
    // Single-digit hour, minute and second show the padding: 9, 5, 7 becomes 09:05:07.
    const QDateTime at(QDate(2026, 12, 18), QTime(9, 5, 7), Qt::LocalTime);
    // No symbol means TRX, and a comment of blanks leaves out the comment line.
    WalletSendResultTron result{QStringLiteral("TXYZopYRdj2D9XRtbG411XZZ3kM5VkAeBf"), QStringLiteral("1,5"),
                                std::nullopt, QStringLiteral("ab12"), QStringLiteral("  ")};
    EXPECT_EQ(result.text(QStringLiteral("https://tronscan.org/"), at),
              QStringLiteral("<a href=\"https://tronscan.org/#/transaction/ab12\">Transfer</a> sent to "
                             "<a href=\"https://tronscan.org/#/address/TXYZopYRdj2D9XRtbG411XZZ3kM5VkAeBf\">TXYZop...AeBf</a>"
                             "<h3>1,5 TRX</h3>Date: 18.12.2026 / 09:05:07"));

    result.symbol = QStringLiteral("<b>USDT</b>");
    result.comment = QStringLiteral("<script>alert(\"x\")</script> & more");
    // The explorer's address comes without its final slash this time; both forms are accepted.
    const QString html = result.text(QStringLiteral("https://tronscan.org"), at);
    EXPECT_TRUE(html.contains(QStringLiteral("<h3>1,5 &lt;b&gt;USDT&lt;/b&gt;</h3>")));
    EXPECT_TRUE(html.endsWith(
        QStringLiteral("<br>Comment: &lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; more")));
    EXPECT_FALSE(html.contains(QStringLiteral("<script>")));

    // Ten characters stay whole. Eleven are cut to the first six and the last four, so here only
    // the "6" is lost.
    const QList<std::pair<QString, QString>> shortForms{{QStringLiteral("T123456789"), QStringLiteral("T123456789")},
                                                        {QStringLiteral("T1234567890"), QStringLiteral("T12345...7890")}};
    for (const auto &[address, shown] : shortForms)
        EXPECT_EQ(WalletSendResultTron::shortAddress(address), shown);
}

TEST(WalletSendResultTron, ThePictureIsTheTrxLogoOrTheFirstListedTokenWithTheSymbol)
{
    // Two tokens share a symbol on purpose, so the order of the list decides.
    const QList<WhiteListTronToken> known{{QStringLiteral("TA"), QStringLiteral("A"), QStringLiteral("USDT"), false,
                                           QStringLiteral("https://logo/first.png")},
                                          {QStringLiteral("TB"), QStringLiteral("B"), QStringLiteral("USDT"), false,
                                           QStringLiteral("https://logo/second.png")}};
    WalletSendResultTron result;
    EXPECT_EQ(result.tokenImageUrl(QStringLiteral("https://logo/trx.png"), known), QStringLiteral("https://logo/trx.png"));
    EXPECT_EQ(result.messageSymbol(), QStringLiteral("TRX"));
    result.symbol = QStringLiteral("USDT");
    EXPECT_EQ(result.tokenImageUrl(QStringLiteral("https://logo/trx.png"), known), QStringLiteral("https://logo/first.png"));
    // A symbol not in the list gives no picture, rather than the TRX logo.
    result.symbol = QStringLiteral("JST");
    EXPECT_EQ(result.tokenImageUrl(QStringLiteral("https://logo/trx.png"), known), std::nullopt);
}

} // namespace
