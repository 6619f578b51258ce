// What a finished send hands the opener: the HTML of the transfer message
// with every outside value escaped, the explorer host per network, the
// picture of what was sent; and how amount texts are read.
#include "WalletSendEverRepository.h"
#include "WalletSendResult.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::walletsend;

namespace {

// The run of d and the tail "beef" make the two ends of the address differ, so the shortened label
// "0:dddd...beef" shows that both the head and the tail come from the right place.
const Address kDestination(QStringLiteral("0:") + QString(60, QLatin1Char('d')) + QStringLiteral("beef"));

// Builds a finished transfer with no token set, which is what makes it a send of the native coin.
// Tests change single fields of the returned value; the network decides which of the two hosts the
// links use.
WalletSendResultEver coinResult(const QString &comment, const QString &network = QStringLiteral("ever"))
{
    WalletSendResultEver result;
    result.transaction.id.hash = QStringLiteral("c0ffee");
    // Hour, minute and second are single digits on purpose: the text must pad them to 09:05:07.
    result.transaction.createdAt.value = QDateTime(QDate(2026, 12, 18), QTime(9, 5, 7));
    // Minor units at 9 decimals: 1,500,000,000 reads as 1.5 EVER, with no trailing zeros in the
    // text.
    result.amount = Money(1'500'000'000, Currency::withDecimals(QStringLiteral("EVER"), 9));
    result.destination = kDestination;
    result.comment = comment;
    result.network = network;
    result.nativeTokenIcon = QStringLiteral("assets/ever.svg");
    result.hosts = ExplorerHosts{QStringLiteral("ever.example"), QStringLiteral("venom.example")};
    return result;
}

TEST(WalletSendResultTest, CoinTransferTextLinksTheTransactionAndEscapesTheComment)
{
    const WalletSendResultEver result = coinResult(QStringLiteral("<script>x</script> & \"more\""));
    // The whole string is compared, so the order of the parts counts too. The account link carries
    // the full address while its label is shortened, and the quote marks in the comment must
    // become &quot; as well as the angle brackets and the ampersand.
    EXPECT_EQ(result.text(),
              QStringLiteral("<a href=\"https://ever.example/transactions/c0ffee\">Transfer</a> sent to "
                             "<a href=\"https://ever.example/accounts/") +
                  kDestination.address() +
                  QStringLiteral("\">0:dddd...beef</a><h3>1.5 EVER</h3>Date: 18.12.2026 / 09:05:07"
                                 "<br>Comment: &lt;script&gt;x&lt;/script&gt; &amp; &quot;more&quot;"));
    // A blank comment adds nothing.
    EXPECT_FALSE(coinResult(QStringLiteral("   ")).text().contains(QStringLiteral("Comment")));
}

TEST(WalletSendResultTest, NftTextEscapesTheNameFromChainMetadata)
{
    WalletSendResultEverNft result;
    result.transaction.id.hash = QStringLiteral("c0ffee");
    result.nft = Nft{QStringLiteral("https://img.example/cat.png"), kDestination, QStringLiteral("<b>Cat</b> & co")};
    result.destination = kDestination;
    result.network = QStringLiteral("venom");
    result.hosts = ExplorerHosts{QStringLiteral("ever.example"), QStringLiteral("venom.example")};
    // Only the beginning is pinned: the escaped name as a heading, then the transaction link,
    // which has to use the venom host because the network is "venom".
    EXPECT_TRUE(result.text().startsWith(QStringLiteral("<h4>&lt;b&gt;Cat&lt;/b&gt; &amp; co</h4>"
                                                        "<a href=\"https://venom.example/transactions/c0ffee\">")))
        << result.text().toStdString();
    EXPECT_EQ(result.tokenImageUrl(), QStringLiteral("https://img.example/cat.png"));
    // Without a name the heading falls back to the full address of the NFT, not to the shortened
    // form used for link labels.
    result.nft.name.reset();
    EXPECT_TRUE(result.text().startsWith(QStringLiteral("<h4>") + kDestination.address() + QStringLiteral("</h4>")));
}

TEST(WalletSendResultTest, ExplorerHostAndPictureFollowNetworkAndToken)
{
    const ExplorerHosts hosts{QStringLiteral("ever.example"), QStringLiteral("venom.example")};
    // Only "venom" selects the venom host. An unknown network such as "tycho" and an empty one
    // both fall back to the everscale host.
    for (const auto &[network, host] : std::vector<std::pair<QString, QString>>{
             {"venom", "venom.example"}, {"ever", "ever.example"}, {"tycho", "ever.example"}, {"", "ever.example"}})
        EXPECT_EQ(hosts.hostFor(network), host) << network.toStdString();

    // The hosts are settings; blank values keep the defaults.
    QTemporaryDir folder;
    // Declared after the temporary folder, so the settings object is destroyed, and its file
    // written, before the folder is removed.
    QSettings settings(folder.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
    EXPECT_EQ(ExplorerHosts::fromSettings(settings), ExplorerHosts{});
    settings.setValue(QStringLiteral("wallet/explorer_host_venom"), QStringLiteral("scan.venom.example"));
    // Two spaces count as blank: the comparison below expects the default everscale host next to
    // the changed venom host.
    settings.setValue(QStringLiteral("wallet/explorer_host_everscale"), QStringLiteral("  "));
    EXPECT_EQ(ExplorerHosts::fromSettings(settings), (ExplorerHosts{ExplorerHosts{}.everscale, "scan.venom.example"}));

    TokenContractAsset token;
    token.address = Address(QStringLiteral("0:") + QString(64, QLatin1Char('7')));
    token.logoURI = QStringLiteral("https://own.example/logo.png");
    const auto tableLogo = [](const Address &) -> std::optional<QString> { return QStringLiteral("table.png"); };
    const auto noTableLogo = [](const Address &) -> std::optional<QString> { return std::nullopt; };
    // The rows fix an order of choice. No token gives the native icon; FTM and KBUTT have icons of
    // their own that win over other logos; the table is asked on venom only; then comes the
    // token's own logo, and last the native icon again.
    struct Case {
        const char *name;
        std::optional<QString> symbol; // none: the native coin
        QString network;
        bool inTable;
        bool ownLogo;
        QString expected;
    } cases[] = {
        {"native coin", std::nullopt, "venom", true, true, "assets/ever.svg"},
        {"FTM", QString("FTM"), "venom", true, true, "assets/images/token_icons/ftm.svg"},
        {"KBUTT", QString("KBUTT"), "ever", false, true, "assets/icons/wallet_token_kombat.svg"},
        {"venom table", QString("QLT"), "venom", true, true, "table.png"},
        {"venom, not in table", QString("QLT"), "venom", false, true, "https://own.example/logo.png"},
        {"table ignored elsewhere", QString("QLT"), "ever", true, true, "https://own.example/logo.png"},
        {"no logo at all", QString("QLT"), "ever", false, false, "assets/ever.svg"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WalletSendResultEver result = coinResult(QString(), c.network);
        if (c.symbol) {
            // The shared token is copied into a result built anew for this row, so changing the
            // symbol or clearing the logo here can't leak into the next row.
            result.token = token;
            result.token->symbol = *c.symbol;
            if (!c.ownLogo)
                result.token->logoURI.reset();
        }
        // Both branches are wrapped in std::function so that the conditional yields one type.
        result.venomTokenLogo = c.inTable ? std::function(tableLogo) : std::function(noTableLogo);
        EXPECT_EQ(result.tokenImageUrl(), c.expected);
    }
}

// Commas are taken as grouping marks and surrounding blanks are ignored: "1,000.5" at 9 decimals
// is 1000.5 times 10^9, or 1000500000000. Digits beyond the decimals are rounded: 0.0000000005 is
// half a minor unit and becomes 1, 0.0000000004 becomes 0, and "1.5" at 0 decimals becomes 2.
TEST(WalletSendResultTest, AmountTextsReadAtTheCurrencysDecimals)
{
    struct Case {
        QString text;
        int decimals;
        std::optional<std::string> minorUnits;
    } cases[] = {
        {"1,000.5", 9, "1000500000000"},
        {" 2 ", 9, "2000000000"},
        {".5", 9, "500000000"},
        {"0.0000000005", 9, "1"}, // half away from zero
        {"0.0000000004", 9, "0"},
        {"1.5", 0, "2"},
        {"1.5", 6, "1500000"},
        {"abc", 9, std::nullopt},
        {"1.5x", 9, std::nullopt},
        {".", 9, std::nullopt},
        {"", 9, std::nullopt},
        {"-1", 9, std::nullopt},
        {"1.2.3", 9, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const std::optional<BigInt> parsed = WalletSendEverRepository::parseAmount(c.text, c.decimals);
        if (c.minorUnits) {
            // Fatal, because the next line dereferences the optional.
            ASSERT_TRUE(parsed.has_value());
            EXPECT_EQ(parsed->toString(), *c.minorUnits);
        } else {
            // Text that isn't a plain number gives no value at all instead of zero: a lone point,
            // an empty text, a minus sign, a second point or trailing letters refuse the whole
            // input.
            EXPECT_FALSE(parsed.has_value());
        }
    }
}

} // namespace
