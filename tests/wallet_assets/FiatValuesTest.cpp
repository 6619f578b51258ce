// Fiat values: exact products of balances and prices, their display in USD
// with five digits, and the fiat value streams of native and token wallets
// over fake balances, prices and a balance store.
#include "WalletAssetsFixture.h"

#include <BalanceService.h>
#include <BalanceStorageService.h>
#include <CurrenciesService.h>
#include <CurrencyConvertService.h>

#include <HttpTransport.h>
#include <WalletHttpClients.h>

#include <QProcess>
#include <QRandomGenerator>

namespace quelt::kestrom::test {
namespace {

using quelt::test::await;

// Takes the scale from the text itself: "3.75" has 4 characters with the point at index 1, so the
// scale is 4 - 1 - 1 = 2, and a text without a point gets 0. The parse result is dereferenced
// unchecked, so pass only text that parses at that scale.
FixedDecimal dec(const char *text)
{
    const QString t = QString::fromLatin1(text);
    const qsizetype point = t.indexOf(u'.');
    return *FixedDecimal::parse(t, point < 0 ? 0 : int(t.size() - point - 1));
}

TEST(FiatArithmeticTest, ProductsAreExactAndDisplayRoundsHalfAwayFromZeroAtFiveDigits)
{
    CurrencyConvertService convert;
    EXPECT_EQ(convert.currentFiatCode(), QStringLiteral("USD"));

    // 1.5 coins with 9 native decimals at "2.5".
    const FixedDecimal value = exactProduct(FixedDecimal(1500000000, 9), *parsePrice(u"2.5"));
    // The scales of the factors add up: 1500000000 at scale 9 times 25 at scale 1 is 37500000000
    // at scale 10, with no digit dropped.
    EXPECT_EQ(value.scale(), 10);
    // The right side has scale 2, so equality here compares the number and not its representation.
    // That is why the scale needs its own check above.
    EXPECT_EQ(value, dec("3.75"));
    const Money usd = convert.convert(value);
    EXPECT_EQ(usd.currency().code, QStringLiteral("USD"));
    // The converted amount holds exactly five fraction digits, while the display form below drops
    // trailing zeros.
    EXPECT_EQ(usd.toDecimal().toString(), QStringLiteral("3.75000"));
    EXPECT_EQ(usd.formatWithSymbol(), QStringLiteral("3.75 USD"));

    struct Case {
        const char *amount;
        const char *shown;
    };
    // The sixth fraction digit decides. 0.000005 goes up to 0.00001 and 1.234565 to 1.23457, where
    // rounding halves to even would give 0 and 1.23456. 1.2345649 must stay at 1.23456: rounding
    // first to six digits and then to five would wrongly reach 1.23457.
    const Case rounding[] = {{"0.000005", "0.00001"},  {"0.0000049", "0"},       {"0.000015", "0.00002"},
                             {"1.234565", "1.23457"}, {"1.2345649", "1.23456"}, {"12", "12"},
                             {"0.1", "0.1"}};
    for (const Case &c : rounding)
        EXPECT_EQ(convert.convert(dec(c.amount)).format(), QString::fromLatin1(c.shown)) << c.amount;
}

// Sends each pair of operands as one line to a Python process and expects one line back for each,
// holding the exact product and the product rounded to five digits. This checks the arithmetic
// against an independent implementation instead of hand-worked results.
TEST(FiatArithmeticTest, PythonDecimalAgreesOnProductsAndRescaling)
{
    // Prices and balances as the wallet meets them: small prices with many
    // digits, balances up to 30 digits, halves at the fifth digit.
    QStringList lines;
    std::vector<std::pair<FixedDecimal, FixedDecimal>> inputs;
    // The fixed seed yields the same operands on each run, so a failing pair can be reproduced.
    QRandomGenerator random(71);
    // Leading zeros are possible, so a text of several digits can still stand for a small number
    // or for zero.
    const auto digits = [&](int count) {
        QString text;
        for (int i = 0; i < count; ++i)
            text.append(QChar(u'0' + random.bounded(10)));
        return text;
    };
    for (int i = 0; i < 400; ++i) {
        // The upper bound of bounded() is exclusive: the scales run from 0 to 18 and from 0 to 12,
        // and the digit counts below from 1 to 30 and from 1 to 12. A short text with a large
        // scale gives a value far below one.
        const int scaleA = random.bounded(19);
        const int scaleB = random.bounded(13);
        const QString a = digits(1 + random.bounded(30));
        const QString b = digits(1 + random.bounded(12));
        const FixedDecimal da(*AmountParser::parseInteger(a), scaleA);
        const FixedDecimal db(*AmountParser::parseInteger(b), scaleB);
        // inputs and lines must grow together, because index i later pairs the operands with their
        // line and with the peer's answer.
        inputs.emplace_back(da, db);
        lines.append(da.toString() + u' ' + db.toString());
    }
    // Halves exactly at the sixth digit.
    for (const char *half : {"0.000005", "0.000015", "2.499995", "0.000025"}) {
        // Multiplying by 1 keeps the tie intact up to the conversion; random operands would seldom
        // land on one. 0.000025 has to become 0.00003, and 2.499995 carries through several nines
        // to 2.50000.
        inputs.emplace_back(dec(half), dec("1"));
        lines.append(QString::fromLatin1(half) + QStringLiteral(" 1"));
    }

    QProcess python;
    // QUELT_DECIMAL_PEER has to be a string literal macro; it is handed to the interpreter as its
    // only argument.
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(QUELT_DECIMAL_PEER)});
    ASSERT_TRUE(python.waitForStarted());
    python.write(lines.join(u'\n').toUtf8() + '\n');
    // Closing the channel gives the peer end of input. A script that reads until then would
    // otherwise never finish, and the wait below would run into its 60-second limit.
    python.closeWriteChannel();
    ASSERT_TRUE(python.waitForFinished(60000));
    // Skipping empty parts drops the piece after the final newline, which would otherwise count as
    // one more answer.
    const QStringList answers = QString::fromUtf8(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // This must be a fatal check, since the loop below indexes answers by the number of inputs.
    // The peer's error output is shown with the failure.
    ASSERT_EQ(answers.size(), qsizetype(inputs.size())) << python.readAllStandardError().toStdString();
    CurrencyConvertService convert;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // The first word is the exact product, the second the same product rounded to five digits.
        const QStringList expected = answers[qsizetype(i)].split(u' ');
        const FixedDecimal product = exactProduct(inputs[i].first, inputs[i].second);
        EXPECT_EQ(product, dec(expected[0].toLatin1().constData())) << lines[qsizetype(i)].toStdString();
        EXPECT_EQ(convert.convert(product).toDecimal(), dec(expected[1].toLatin1().constData()))
            << lines[qsizetype(i)].toStdString();
    }
}

// Balances the test sets by hand.
class FakeBalances final : public IWalletBalances {
public:
    // Writing to these maps tells nobody. A test has to call changedNative() or changedTokens()
    // afterwards for a stream to notice.
    std::map<Address, NativeBalance> native;
    std::map<std::pair<Address, Address>, TokenBalance> tokens;
    NativeBalance nativeBalance(const Address &address) const override
    {
        // An address without an entry gets a default NativeBalance, which the tests use as the
        // state of a wallet not yet subscribed.
        const auto found = native.find(address);
        return found == native.end() ? NativeBalance{} : found->second;
    }
    TokenBalance tokenBalance(const Address &owner, const Address &root) const override
    {
        // The key is the owner first and the token root second; swapping them when filling the map
        // would look like a token that is not subscribed.
        const auto found = tokens.find({owner, root});
        return found == tokens.end() ? TokenBalance{} : found->second;
    }
    // The signal carries no address, so a listener has to read the balance again to learn what
    // changed.
    void changedNative() { emit nativeChanged(); }
    void changedTokens() { emit tokensChanged(); }
};

// Prices in these tests are written straight into the store, so any attempt to fetch one is an
// error. Neither body contains co_await or co_return, which makes them ordinary functions: they
// throw at the call itself, not when the task is awaited.
class NoStrategy final : public ICurrenciesFetchStrategy {
public:
    QCoro::Task<QList<CustomCurrency>> fetchCurrencies(QString, QList<Address>, Address, QString, QString) override
    {
        throw std::runtime_error("not in these tests");
    }
    QCoro::Task<CustomCurrency> fetchCurrency(Address, QString, QString, QString) override
    {
        throw std::runtime_error("not in these tests");
    }
};

class BalancesTest : public ::testing::Test {
protected:
    // All members exist by the time this body runs, so the balance service is constructed on a
    // store that has not been initialised yet, and the initialisation is complete before a test
    // starts.
    BalancesTest() { await(balanceStore.init()); }

    // Saves into the same store the currencies service was given, which is how a price reaches the
    // streams without any request. The network type stays "ever" even for the venom group, so in
    // these tests the group alone tells the networks' prices apart.
    void price(const QString &group, const Address &address, const QString &text)
    {
        stored.store.saveOrUpdateCurrencies({CustomCurrency{address, text, QStringLiteral("ever"), group}}, group);
    }

    // Members are initialised in the order declared here. The stores, clock, subjects and fakes
    // have to precede the two services built from them, and balances comes last because it also
    // needs currencies.
    StoreInFolder stored;
    BalanceStorageService balanceStore{stored.containers};
    FakeClock clock{QDateTime::fromSecsSinceEpoch(1765000000, Qt::UTC)};
    Subject<SharedStrategy> transports;
    FakeAccounts accounts;
    ManualAppLifecycleService lifecycle;
    NoStrategy noStrategy;
    CurrenciesService currencies{{transports, accounts, stored.store, lifecycle, noStrategy, noStrategy, clock}};
    FakeBalances wallets;
    BalanceService balances{transports, wallets, currencies, balanceStore};
    const Address native = rawAddress('e');
    const Address wallet = rawAddress('a');
};

// One stream object is kept through the whole test. Each new value has to arrive through it after
// a change of balance, price or network, without asking the service for another stream.
TEST_F(BalancesTest, NativeValueFollowsBalancePriceAndNetwork)
{
    auto value = balances.tonWalletBalanceStream(wallet);
    EXPECT_EQ(value->value(), std::nullopt) << "nothing before a network";
    transports.add(network({.nativeTokenAddress = native}));
    ASSERT_TRUE(value->value());
    EXPECT_EQ(*value->value(), FixedDecimal(0, 0)) << "not subscribed, nothing stored: zero at once";

    // The leading true marks the wallet as subscribed; 1500000000 minor units at 9 decimals are
    // 1.5 coins.
    wallets.native[wallet] = {true, MinorUnits(1500000000)};
    wallets.changedNative();
    EXPECT_EQ(*value->value(), FixedDecimal(0, 0)) << "no price yet";
    // Saving the price is enough to recalculate, with no further balance signal: 1.5 × 2.5 = 3.75.
    price(QStringLiteral("mainnet"), native, QStringLiteral("2.5"));
    EXPECT_EQ(*value->value(), dec("3.75"));
    // Nine native decimals plus one digit of the price: the stream delivers the exact product, not
    // yet rounded to five digits.
    EXPECT_EQ(value->value()->scale(), 10);

    wallets.native[wallet] = {true, MinorUnits(3000000000)};
    wallets.changedNative();
    EXPECT_EQ(*value->value(), dec("7.5"));

    // Another network: its own group's prices, or zero.
    transports.add(network({.group = QStringLiteral("venom_mainnet"), .type = QStringLiteral("venom"),
                            .nativeTokenAddress = native}));
    // The wallet still holds 3 coins here. The value falls to zero because the 2.5 was saved for
    // "mainnet" and the new group has no price yet.
    EXPECT_EQ(*value->value(), FixedDecimal(0, 0));
    price(QStringLiteral("venom_mainnet"), native, QStringLiteral("0.1"));
    EXPECT_EQ(*value->value(), dec("0.3"));

    // The wallet is subscribed and has a balance, so only the unreadable text can account for the
    // zero.
    price(QStringLiteral("venom_mainnet"), native, QStringLiteral("cheap"));
    EXPECT_EQ(*value->value(), FixedDecimal(0, 0)) << "a price that does not read gives zero";
    price(QStringLiteral("venom_mainnet"), native, QStringLiteral("0.2"));
    EXPECT_EQ(*value->value(), dec("0.6")) << "and the stream goes on";
}

TEST_F(BalancesTest, TokensNamedAlikeKeepTheirOwnDecimalsAndPrices)
{
    transports.add(network({.nativeTokenAddress = native}));
    // Both tokens carry the ticker USDT and differ only in root address and decimals, so looking
    // anything up by ticker would mix them up.
    const Address usdt6 = rawAddress('6'), usdt18 = rawAddress('8');
    Currency six = Currency::withDecimals(QStringLiteral("USDT"), 6);
    Currency eighteen = Currency::withDecimals(QStringLiteral("USDT"), 18);
    auto first = balances.tokenWalletBalanceStream(wallet, usdt6);
    auto second = balances.tokenWalletBalanceStream(wallet, usdt18);
    // A native wallet in the same state showed zero at once, whereas a token wallet stays without
    // a value until it is subscribed or a stored value exists.
    EXPECT_EQ(first->value(), std::nullopt) << "a token wallet not subscribed emits nothing";

    wallets.tokens[{wallet, usdt6}] = {true, Money(MinorUnits(2500000), six)};                        // 2.5
    wallets.tokens[{wallet, usdt18}] = {true, Money(MinorUnits(3000000000000000000ULL), eighteen)};   // 3
    wallets.changedTokens();
    EXPECT_EQ(*first->value(), FixedDecimal(0, 0)) << "no price: zero";
    price(QStringLiteral("mainnet"), usdt6, QStringLiteral("1.01"));
    price(QStringLiteral("mainnet"), usdt18, QStringLiteral("0.99"));
    // 2500000 at 6 decimals is 2.5, times 1.01 gives 2.525; 3 × 10^18 at 18 decimals is 3, times
    // 0.99 gives 2.97. Using the other token's decimals would be off by twelve orders of
    // magnitude.
    EXPECT_EQ(*first->value(), dec("2.525"));
    EXPECT_EQ(*second->value(), dec("2.97"));
}

TEST_F(BalancesTest, StoredValuesStandInUntilAWalletOrPriceIsThere)
{
    transports.add(network({.nativeTokenAddress = native}));
    const Address token = rawAddress('7');
    QJsonObject fiat{{QStringLiteral("amount"), QStringLiteral("12.5")}};
    // The stored balances of the wallet, as the store reads them.
    const Currency usd = CurrencyConvertService::fiatSupportedMoney().front();
    const Currency coin = Currency::withDecimals(QStringLiteral("EVER"), 9);
    // The nesting is network group, then the wallet's raw address, then one entry per asset. The
    // USD amounts have five digits, so 1250000 stands for 12.5 and 300000 for 3.
    QHash<QString, QList<AccountBalanceModel>> group;
    group.insert(wallet.toRaw(), {AccountBalanceModel{native, Money(MinorUnits(1250000), usd), Money(MinorUnits(1), coin), true},
                                  AccountBalanceModel{token, Money(MinorUnits(300000), usd), Money(MinorUnits(1), coin), false}});
    BalanceStorageService::Balances all;
    all.insert(QStringLiteral("mainnet"), group);
    // Publishes the balances on the stream directly, so the test does not depend on how they are
    // saved.
    balanceStore.balancesStream().add(all);

    auto nativeValue = balances.tonWalletBalanceStream(wallet);
    auto tokenValue = balances.tokenWalletBalanceStream(wallet, token);
    EXPECT_EQ(*nativeValue->value(), dec("12.5"));
    EXPECT_EQ(*tokenValue->value(), dec("3")) << "a stored value, even before the wallet is subscribed";

    // 4 minor units at 9 decimals are 0.000000004 of the token. With the price of 1000000000 set
    // below the product is exactly 4, which cannot be confused with the stored 3.
    wallets.tokens[{wallet, token}] = {true, Money(MinorUnits(4), coin)};
    wallets.changedTokens();
    EXPECT_EQ(*tokenValue->value(), dec("3")) << "subscribed without a price: still the stored value";
    price(QStringLiteral("mainnet"), token, QStringLiteral("1000000000"));
    EXPECT_EQ(*tokenValue->value(), dec("4")) << "changes as soon as a price arrives";
}

} // namespace
} // namespace quelt::kestrom::test
