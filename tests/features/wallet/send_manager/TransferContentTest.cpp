// The room message and the donation that report a transfer: golden
// contents per kind, the escaping of every outside piece in both bodies,
// and the donation keys.

#include "TransferContent.h"

#include <QJsonArray>
#include <QSettings>
#include <QTemporaryDir>
#include <QJsonDocument>
#include <QTextDocumentFragment>

#include <gtest/gtest.h>

using namespace quelt::sendmanager;

namespace {

// The one-digit minute and second make the date format prove its padding: the expected bodies read
// 10:05:07, not 10:5:7.
const QDateTime kNow(QDate(2026, 12, 18), QTime(10, 5, 7));

// Each chain gets its own host and each logo its own address, so a link or icon taken from the
// wrong chain fails the comparison.
WalletSendSettings settings()
{
    WalletSendSettings s;
    s.everExplorerHost = "ever.explorer";
    s.venomExplorerHost = "venom.explorer";
    s.tronExplorerHost = "tron.explorer";
    s.ethLogoUrl = "https://logos/eth.png";
    s.trxLogoUrl = "https://logos/trx.png";
    return s;
}

// An Ever or Venom message carries this object whole under "transaction", while its links use the
// separate hash "abc". The donation carries only the hash.
const QJsonObject kTransaction{{"id", QJsonObject{{"hash", "abc"}, {"lt", "7"}}}};

// The amount is given twice because the two outputs use different forms: the message shows "1.5",
// and the donation key is built from "1.500000000". The results are filled by position, so
// reordering the struct's fields would silently shift these strings.
WalletSendResultEver everToken()
{
    return {kTransaction, "abc", kNow, "1.5", "1.500000000", "WEVER", "0:1234567890abcdef", "0:1234...cdef",
            QString("thanks"), "ever", QString("WEVER"), QString("https://icons/wever.png")};
}

// The network "venom" is what selects venom.explorer for both links. The name holds a "#" so that
// the golden case also covers a character the formatted body writes as a reference.
WalletSendResultEverNft nft()
{
    return {kTransaction, "abc", "0:nft", QString("Cat #1"), "https://pics/cat.png", "0:1234567890abcdef",
            "0:1234...cdef", "venom"};
}

// Both optional fields besides the comment are empty: the symbol then becomes "ETH", and the
// donation's icon becomes the logo from the settings.
WalletSendResultEthereum ether()
{
    return {"0x00000000000000000000000000000000000000aa", "0.25", std::nullopt, "0xhash", QString("for lunch"),
            std::nullopt};
}

// The comment is two spaces, which must count as no comment: the golden body ends at the date with
// no "Comment:" part. The address has 18 characters, so its link text is cut to "TXYZab...1234"
// while the href keeps it whole.
WalletSendResultTron tronToken()
{
    return {"TXYZabcdefghij1234", "10", QString("USDT"), "tid", QString("  "), QString("https://icons/usdt.png")};
}

struct GoldenCase {
    const char *name;
    WalletSendResult result;
    QJsonObject expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the type. Without it a failing case would be printed as raw bytes.
void PrintTo(const GoldenCase &c, std::ostream *os) { *os << c.name; }

class GoldenContent : public ::testing::TestWithParam<GoldenCase> {};

// Comparing the whole object makes an additional key fail just as a missing or changed one does.
TEST_P(GoldenContent, CarriesExactlyTheKeysOfItsKind)
{
    const GoldenCase &c = GetParam();
    // The Ethereum and Tron results hold no time of their own, so the date in their bodies comes
    // from the last argument. Passing the real clock here would make those cases fail.
    const QJsonObject content = transferMessageContent(c.result, settings(), kNow);
    EXPECT_EQ(content, c.expected) << c.name << "\n"
                                   << QJsonDocument(content).toJson().toStdString();
}

// The cases pair a body with its formatted form. Bodies that open with a link or plain text gain a
// surrounding <p>, while the NFT body opens with <h4> and gains none. Ethereum alone has a body
// without tags, with its lines parted by newlines instead of a heading and <br>. The lambda at the
// end turns the case name into the test name, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, GoldenContent,
    ::testing::Values(
        GoldenCase{"everToken", everToken(),
                   {{"transaction", kTransaction},
                    {"amount", "1.5"},
                    {"symbol", "WEVER"},
                    {"msgtype", "m.quelt.wallet.send"},
                    {"body", "<a href=\"https://ever.explorer/transactions/abc\">Transfer</a> sent to "
                             "<a href=\"https://ever.explorer/accounts/0:1234567890abcdef\">0:1234...cdef</a>"
                             "<h3>1.5 WEVER</h3>Date: 18.12.2026 / 10:05:07<br>Comment: thanks"},
                    {"format", "org.matrix.custom.html"},
                    {"formatted_body", "<p><a href=\"https://ever.explorer/transactions/abc\">Transfer</a> sent to "
                                       "<a href=\"https://ever.explorer/accounts/0:1234567890abcdef\">0:1234...cdef</a>"
                                       "<h3>1.5 WEVER</h3>Date: 18.12.2026 / 10:05:07<br>Comment: thanks</p>"}}},
        GoldenCase{"nft", nft(),
                   {{"transaction", kTransaction},
                    {"name", "Cat #1"},
                    {"src", "https://pics/cat.png"},
                    {"msgtype", "m.quelt.wallet.nft"},
                    {"body", "<h4>Cat #1</h4><a href=\"https://venom.explorer/transactions/abc\">Transfer</a> sent to "
                             "<a href=\"https://venom.explorer/accounts/0:1234567890abcdef\">0:1234...cdef</a>"},
                    {"format", "org.matrix.custom.html"},
                    // A line opening with a heading tag is an HTML block to the
                    // converter: the outside pieces stay character references.
                    {"formatted_body", "<h4>Cat &#35;1</h4><a href=\"https://venom.explorer/transactions/abc\">"
                                       "Transfer</a> sent to <a href=\"https://venom.explorer/accounts/"
                                       "0:1234567890abcdef\">0&#58;1234&#46;&#46;&#46;cdef</a>"}}},
        GoldenCase{"ether", ether(),
                   {{"transaction", "0xhash"},
                    {"amount", "0.25"},
                    {"symbol", "ETH"},
                    {"msgtype", "m.quelt.wallet.send"},
                    {"body", "Transfer sent to 0x00000000000000000000000000000000000000aa\nAmount: 0.25 ETH\n"
                             "Date: 18.12.2026 / 10:05:07\nTransaction: 0xhash\nComment: for lunch"},
                    {"format", "org.matrix.custom.html"},
                    {"formatted_body", "<p>Transfer sent to 0x00000000000000000000000000000000000000aa\nAmount: 0.25 "
                                       "ETH\nDate: 18.12.2026 / 10:05:07\nTransaction: 0xhash\nComment: for lunch</p>"}}},
        GoldenCase{"tronTokenBlankComment", tronToken(),
                   {{"transaction", "tid"},
                    {"amount", "10"},
                    {"symbol", "USDT"},
                    {"msgtype", "m.quelt.wallet.send"},
                    {"body", "<a href=\"https://tron.explorer/#/transaction/tid\">Transfer</a> sent to "
                             "<a href=\"https://tron.explorer/#/address/TXYZabcdefghij1234\">TXYZab...1234</a>"
                             "<h3>10 USDT</h3>Date: 18.12.2026 / 10:05:07"},
                    {"format", "org.matrix.custom.html"},
                    {"formatted_body", "<p><a href=\"https://tron.explorer/#/transaction/tid\">Transfer</a> sent to "
                                       "<a href=\"https://tron.explorer/#/address/TXYZabcdefghij1234\">TXYZab...1234</a>"
                                       "<h3>10 USDT</h3>Date: 18.12.2026 / 10:05:07</p>"}}}),
    [](const auto &info) { return std::string(info.param.name); });

// Markup from outside, in each place it can come from, must reach the
// reader as text in both bodies; markdown syntax must not become links.
struct EscapeCase {
    const char *name;
    WalletSendResult result;
    QString hostile;
};

// The result is taken by value, so the base passed in stays unchanged and can be used for the next
// string. A place that a branch does not name falls into its final else, so a misspelt place is
// not reported but changes the field of that else.
WalletSendResult withHostile(WalletSendResult result, const QString &hostile, const char *where)
{
    // The copy into a std::string makes the comparisons below compare characters; comparing two
    // const char pointers would compare addresses.
    const std::string w = where;
    std::visit(
        [&](auto &r) {
            using R = std::decay_t<decltype(r)>;
            // The branches must be if constexpr because the alternatives have different fields:
            // the lambda is compiled once for each type, and a plain if would require an NFT to
            // have a comment, for example.
            if constexpr (std::is_same_v<R, WalletSendResultEver>) {
                // For an address both forms are replaced, since the full one goes into the href
                // and the short one is the link's visible text.
                if (w == "comment")
                    r.comment = hostile;
                else if (w == "symbol")
                    r.symbol = hostile;
                else
                    r.destinationShort = hostile, r.destination = hostile;
            } else if constexpr (std::is_same_v<R, WalletSendResultEverNft>) {
                // The name has to be cleared for the address case, because the address is
                // displayed only in place of a missing name. With "Cat #1" left in, the test would
                // not find the hostile text.
                if (w == "name")
                    r.nftName = hostile;
                else
                    r.nftName.reset(), r.nftAddress = hostile;
            } else if constexpr (std::is_same_v<R, WalletSendResultTron>) {
                // The address case also replaces the transaction id, so both links of the Tron
                // message, the one to the transaction and the one to the account, are built from
                // outside text.
                if (w == "comment")
                    r.comment = hostile;
                else if (w == "symbol")
                    r.symbol = hostile;
                else
                    r.destination = hostile, r.transaction = hostile;
            } else {
                // This branch is Ethereum, whose message is plain text without links. It has no
                // address place, so whatever is not the comment goes into the symbol.
                if (w == "comment")
                    r.comment = hostile;
                else
                    r.symbol = hostile;
            }
        },
        result);
    return result;
}

// What a reader of the HTML sees, as a rich-text view shows it.
QString readerText(const QString &html) { return QTextDocumentFragment::fromHtml(html).toPlainText(); }

// Ten places times five strings give fifty messages, and each is checked in two directions: no
// foreign tag may appear, and the text itself must not be lost. Dropping the outside piece
// altogether would pass the first check and fail the second.
TEST(TransferContentEscaping, OutsidePiecesArriveAsTextInBothBodies)
{
    // The strings differ in what they try: plain tags, a markdown link, a quote that closes an
    // attribute, a bare ampersand beside a tag, and markdown emphasis, code and image. The
    // ampersand also catches escaping done twice, since the reader would then see "&amp;" in the
    // text.
    const QStringList hostiles{"<b>x</b><script>alert(1)</script>", "[click](javascript:alert(1))",
                               "\"><img src=x onerror=alert(1)>", "a & b <i>", "**bold** `code` ![i](http://x)"};
    // The place names have to match those withHostile compares with, and each kind lists only
    // places it has.
    const std::vector<std::pair<WalletSendResult, std::vector<const char *>>> places{
        {everToken(), {"comment", "symbol", "address"}},
        {nft(), {"name", "address"}},
        {tronToken(), {"comment", "symbol", "address"}},
        {ether(), {"comment", "symbol"}}};
    for (const auto &[base, wheres] : places)
        for (const char *where : wheres)
            for (const QString &hostile : hostiles) {
                const WalletSendResult result = withHostile(base, hostile, where);
                const QJsonObject content = transferMessageContent(result, settings(), kNow);
                const QString formatted = content.value("formatted_body").toString();
                const QString body = content.value("body").toString();
                const std::string label = std::string(where) + ": " + hostile.toStdString();
                // The Tron explorer link shows the address shortened.
                const bool shortened =
                    std::holds_alternative<WalletSendResultTron>(result) && std::string(where) == "address";
                // The address is cut before it is escaped. The first string becomes
                // "<b>x</...ipt>", and the body must then hold "&lt;b&gt;x&lt;/...ipt&gt;".
                // Cutting after escaping could split a character reference in the middle. "a & b
                // <i>" has nine characters and stays whole.
                const QString shown = shortened ? tronShortAddress(hostile) : hostile;
                // Only the program's own tags survive in the HTML form.
                for (const char *tag : {"<b>", "<script", "<img", "<i>", "<strong", "<code", "<em"})
                    EXPECT_FALSE(formatted.contains(tag)) << label << "\n" << formatted.toStdString();
                // The words "javascript:alert(1)" may well appear as visible text. What must not
                // appear is the same text followed by a quote, as it would be at the end of an
                // href.
                EXPECT_FALSE(formatted.contains("javascript:alert(1)\"")) << label;
                EXPECT_FALSE(formatted.contains("href=\"javascript")) << label;
                // The text of the outside piece is still there for the reader.
                EXPECT_TRUE(readerText(formatted).contains(shown)) << label << "\n" << formatted.toStdString();
                // Ethereum's body has no markup, so escaping there would show the reader
                // "&lt;b&gt;" instead of "<b>". Its formatted body has already passed the tag
                // checks above.
                if (std::holds_alternative<WalletSendResultEthereum>(result)) {
                    // A plain-text body carries the text as it is.
                    EXPECT_TRUE(body.contains(hostile)) << label;
                } else {
                    // This list is shorter than the one for the formatted body: <strong, <code and
                    // <em would come from converting markdown, and that conversion shows only in
                    // formatted_body.
                    for (const char *tag : {"<b>", "<script", "<img", "<i>"})
                        EXPECT_FALSE(body.contains(tag)) << label << "\n" << body.toStdString();
                    // In this body the markdown characters stay as typed and only HTML's special
                    // characters are replaced, so "a & b <i>" is expected as "a &amp; b
                    // &lt;i&gt;".
                    EXPECT_TRUE(body.contains(shown.toHtmlEscaped())) << label << "\n" << body.toStdString();
                }
            }
}

// HTML escaping protects the visible text, but an address inside a link needs percent encoding as
// well, and this test pins that form down.
TEST(TransferContentEscaping, AddressesInLinksCannotLeaveTheHref)
{
    WalletSendResultTron tron = tronToken();
    // The quote after the T would end the href and make the rest an attribute of its own. Encoded,
    // the quote becomes %22, the space %20 and the equals sign %3D, so the whole address stays one
    // path segment.
    tron.destination = "T\" onclick=\"x";
    const QString body = transferMessageContent(tron, settings(), kNow).value("body").toString();
    EXPECT_TRUE(body.contains("href=\"https://tron.explorer/#/address/T%22%20onclick%3D%22x\"")) << body.toStdString();
    // The visible text cannot trip this check: the 13 characters are shortened to "T", a quote, "
    // onc", three dots and the last four, which breaks the word "onclick" apart.
    EXPECT_FALSE(body.contains("onclick=\""));
}

// An empty expected value means that the kind makes no donation at all, which differs from a
// donation with empty content.
struct DonationCase {
    const char *name;
    WalletSendResult result;
    std::optional<QJsonObject> expected;
};

void PrintTo(const DonationCase &c, std::ostream *os) { *os << c.name; }

class Donation : public ::testing::TestWithParam<DonationCase> {};

TEST_P(Donation, AnnotatesTheMessageWithItsDonationKey)
{
    const DonationCase &c = GetParam();
    const auto content = donationContent(c.result, "$target", settings());
    // This has to be an ASSERT: once both sides agree, a present content implies a present
    // expectation, so the dereference of c.expected below is valid. An EXPECT would carry on and
    // read an empty optional.
    ASSERT_EQ(content.has_value(), c.expected.has_value()) << c.name;
    if (content) {
        EXPECT_EQ(*content, *c.expected) << c.name << "\n" << QJsonDocument(*content).toJson().toStdString();
    }
}

// A native coin has no value in the field after the network, where everToken has "WEVER". The
// donation must still name VENOM, both as its symbol and in its key.
WalletSendResultEver venomCoin()
{
    return {kTransaction, "abc", kNow, "2", "2.000000000", "VENOM", "0:dest", "0:de...st", std::nullopt, "venom",
            std::nullopt, QString("https://icons/venom.svg")};
}

// The event id is fixed to the "$target" that the Donation test passes in; the two must change
// together.
QJsonObject relation(const QString &key)
{
    return {{"rel_type", "m.annotation"}, {"event_id", "$target"}, {"key", key}};
}

// The key joins network, symbol, amount and transaction: "donate_ever_WEVER_1.500000000_abc" uses
// the long amount although the "amount" field beside it says "1.5". For Ethereum and Tron both use
// the one amount they have. The Ethereum body is an explicit null, not a missing key, and
// QJsonObject's comparison tells these apart.
INSTANTIATE_TEST_SUITE_P(
    Table, Donation,
    ::testing::Values(
        DonationCase{"venomNativeCoin", venomCoin(),
                     QJsonObject{{"transaction", "abc"},
                                 {"amount", "2"},
                                 {"symbol", "VENOM"},
                                 {"network", "venom"},
                                 {"msgtype", "m.quelt.wallet.donate"},
                                 {"body", "https://venom.explorer/transactions/abc"},
                                 {"icon", "https://icons/venom.svg"},
                                 {"m.relates_to", relation("donate_venom_VENOM_2.000000000_abc")}}},
        DonationCase{"everToken", everToken(),
                     QJsonObject{{"transaction", "abc"},
                                 {"amount", "1.5"},
                                 {"symbol", "WEVER"},
                                 {"network", "ever"},
                                 {"msgtype", "m.quelt.wallet.donate"},
                                 {"body", "https://ever.explorer/transactions/abc"},
                                 {"icon", "https://icons/wever.png"},
                                 {"m.relates_to", relation("donate_ever_WEVER_1.500000000_abc")}}},
        DonationCase{"ether", ether(),
                     QJsonObject{{"transaction", "0xhash"},
                                 {"amount", "0.25"},
                                 {"symbol", "ETH"},
                                 {"network", "ethereum"},
                                 {"msgtype", "m.quelt.wallet.donate"},
                                 {"body", QJsonValue::Null},
                                 {"icon", "https://logos/eth.png"},
                                 {"m.relates_to", relation("donate_ethereum_ETH_0.25_0xhash")}}},
        DonationCase{"tronToken", tronToken(),
                     QJsonObject{{"transaction", "tid"},
                                 {"amount", "10"},
                                 {"symbol", "USDT"},
                                 {"network", "tron"},
                                 {"msgtype", "m.quelt.wallet.donate"},
                                 {"body", "https://tron.explorer/#/transaction/tid"},
                                 {"icon", "https://icons/usdt.png"},
                                 {"m.relates_to", relation("donate_tron_USDT_10_tid")}}},
        DonationCase{"nftPostsNothing", nft(), std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TronShortAddress, KeepsShortAddressesAndCutsLongOnes)
{
    // Ten characters are the longest address left whole here.
    EXPECT_EQ(tronShortAddress("T123456789"), "T123456789");
    // With eleven characters the cut begins: the first six, three dots and the last four. The
    // result has 13 characters, so just above the limit it is longer than the address itself.
    EXPECT_EQ(tronShortAddress("T1234567890"), "T12345...7890");
}

// The links of a report and of the send pages' own results follow the same
// settings: the send pages' keys change the report's hosts and logos, and
// keys only this report once had are not read.
TEST(WalletSendSettingsKeys, TheReportReadsTheSettingsTheSendPagesRead)
{
    // The directory is declared before the QSettings so that it is destroyed after it: QSettings
    // may still write its file when it goes, and the directory must exist until then.
    QTemporaryDir dir;
    // A file of its own keeps the preferences of whoever runs the test out of the result, and
    // starts empty so that the first read yields the defaults.
    QSettings preferences(dir.filePath("prefs.ini"), QSettings::IniFormat);
    const WalletSendSettings defaults = WalletSendSettings::fromPreferences(preferences);
    EXPECT_EQ(defaults.everExplorerHost, "everscan.io");
    EXPECT_EQ(defaults.venomExplorerHost, "venomscan.com");
    EXPECT_EQ(defaults.tronExplorerHost, "tronscan.org");
    EXPECT_EQ(defaults.ethLogoUrl,
              "https://raw.githubusercontent.com/trustwallet/assets/master/blockchains/ethereum/info/logo.png");
    EXPECT_EQ(defaults.trxLogoUrl, "https://static.tronscan.org/production/logo/trx.png");

    preferences.setValue("wallet/explorer_host_everscale", "ever.example");
    preferences.setValue("wallet/explorer_host_venom", "venom.example");
    preferences.setValue("tron_explorer_base", "https://tron.example/");
    preferences.setValue("trx_logo_url", "https://logos.example/trx.png");
    // Only a base is configured for token logos. The Ethereum logo is that base followed by
    // "blockchains/ethereum/info/logo.png", the same tail that the default address above ends
    // with.
    preferences.setValue("token_logo_base", "https://logos.example/");
    preferences.setValue("wallet_send/venom_community_domain", "community.example");
    // This key is set to a value unlike the one under "wallet/explorer_host_venom", so reading it
    // by mistake would show up as "stale.example" below.
    preferences.setValue("wallet_send/venom_explorer_host", "stale.example");
    const WalletSendSettings read = WalletSendSettings::fromPreferences(preferences);
    EXPECT_EQ(read.everExplorerHost, "ever.example");
    EXPECT_EQ(read.venomExplorerHost, "venom.example");
    EXPECT_EQ(read.tronExplorerHost, "tron.example");
    EXPECT_EQ(read.trxLogoUrl, "https://logos.example/trx.png");
    EXPECT_EQ(read.ethLogoUrl, "https://logos.example/blockchains/ethereum/info/logo.png");
    EXPECT_EQ(read.venomCommunityDomain, "community.example");
}

} // namespace
