/*
 * Stands in for the chain and the wallet behind the send screens, so that a view test decides what
 * they show and when a send ends. A preparation turns the typed amount into a result with fixed
 * fees, or throws the exception a test has stored; a send is counted at once and then held until
 * the test lets it go. The sources hand out plain fields that a test may overwrite before or while
 * a popup is open. Addresses and money come from short literals, so an expected text can be worked
 * out by hand.
 */
#pragma once

// Small values of the send flow for the view tests: addresses, money, NFTs
// and a token, and fakes of the flow's repository and of the wallet
// sources the screens read.

#include <WalletSendEverRepository.h>
#include <WalletSendEverSources.h>

#include <AmountParser.h>
#include <Clock.h>

#include <QCoroSignal>

namespace quelt::test::sendever {

using namespace quelt::walletsend;

// The digit fills the whole 64-character hash, so it has to be a hex digit: address('1') is "0:"
// followed by 64 ones. Different digits keep the parties of a test apart.
inline Address address(char digit)
{
    return Address(QStringLiteral("0:") + QString(64, QLatin1Char(digit)));
}

// The scale decides how minor units read: 2'500'000'000 with nine decimals is 2.5 EVER, while
// 3'000'000 with six is 3 QUBE.
inline Currency ever() { return Currency::withDecimals(QStringLiteral("EVER"), 9, QStringLiteral("EVER")); }
inline Currency qube() { return Currency::withDecimals(QStringLiteral("QUBE"), 6, QStringLiteral("QUBE")); }
inline Money money(const char *minor, const Currency &currency) { return Money(MinorUnits(minor), currency); }

inline Nft nft(char digit, std::optional<QString> name, QString source = {})
{
    return Nft{std::move(source), address(digit), std::move(name)};
}

inline TokenContractAsset qubeToken()
{
    TokenContractAsset token;
    token.name = QStringLiteral("Qube");
    token.symbol = QStringLiteral("QUBE");
    token.decimals = 6;
    token.address = address('7');
    token.networkType = QStringLiteral("ever");
    token.networkGroup = QStringLiteral("mainnet");
    return token;
}

// Order matters to the tests, which pick by tile number: tile 0 is the first collection, and
// within it tile 1 is the NFT without a name. The tag in the collection's name shows whether a
// tile prints it literally.
inline NftCollections collections()
{
    NftCollection punks{QString(), address('a'), QStringLiteral("Punks <b>"),
                        {nft('b', QStringLiteral("Punk #1")), nft('c', std::nullopt)}};
    NftCollection cats{QString(), address('d'), QStringLiteral("Cats"), {nft('e', QStringLiteral("Tom"))}};
    return {punks, cats};
}

// The flow's repository: preparations answer at once with fixed values
// (or the failure set), sends wait until `release` and count the calls.
class FakeSendRepository : public IWalletSendEverRepository {
public:
    // Thrown by every preparation when set.
    std::exception_ptr refusal;
    int sends = 0;
    QString lastPassword;
    int outMessages = 2;
    // Sends wait on it; a public signal, so the awaiting slot gets no
    // private-signal tag.
    std::unique_ptr<ClockTimer> gate = [] {
        // Runs on the system clock, so moving a test's fake clock doesn't end a send; release()
        // and a turn of the event loop do.
        auto timer = Clock::system().createTimer();
        timer->setSingleShot(true);
        return timer;
    }();

    QString networkType() const override { return QStringLiteral("ever"); }
    QString nativeTokenIcon() const override { return QStringLiteral("assets/native_token_default.svg"); }
    Address destination() const override { return address('1'); }

    QCoro::Task<WalletSendPrepareResult> prepareTon(QString amount, QString) override
    {
        if (refusal)
            std::rethrow_exception(refusal);
        // Read as the real repository reads it: "," is a group separator.
        const std::optional<BigInt> parsed = WalletSendEverRepository::parseAmount(amount, 9);
        if (!parsed)
            throw WalletSendException(WalletSendExceptionType::invalidAmountFormat, amount);
        // With nine decimals "1.5" becomes 1'500'000'000; the fee of 12'345'678 reads 0.012345678
        // EVER and the service charge of 100'000'000 reads 0.1 EVER.
        co_return WalletSendPrepareResult{
            .amount = *parsed,
            .fees = BigInt(12'345'678),
            .amountMoney = Money(MinorUnits(parsed->toString()), ever()),
            .feesMoney = money("12345678", ever()),
            .unsignedMessage = nullptr,
            .repackedDestination = address('1'),
            .currency = ever(),
            .destination = address('1'),
            .queltFeeMoney = money("100000000", ever())};
    }
    QCoro::Task<WalletSendPrepareResult> prepareToken(QString amount, TokenContractAsset) override
    {
        // Takes a decimal comma too, unlike prepareTon: "1,5" becomes 1'500'000 at six decimals.
        // Text that doesn't parse counts as zero instead of failing.
        const auto minor = AmountParser::toMinorUnits(QString(amount).replace(QLatin1Char(','), QLatin1Char('.')), 6);
        co_return WalletSendPrepareResult{.amount = BigInt(500'000'000),
                                          .fees = BigInt(20'000'000),
                                          .amountMoney = Money(minor.value_or(0), qube()),
                                          .feesMoney = money("20000000", ever()),
                                          .unsignedMessage = nullptr,
                                          .repackedDestination = address('9'),
                                          .currency = qube(),
                                          .destination = address('1'),
                                          .queltFeeMoney = money("1000000", qube())};
    }
    QCoro::Task<WalletSendNftPrepareResult> prepareNft(Nft) override
    {
        if (refusal)
            std::rethrow_exception(refusal);
        co_return WalletSendNftPrepareResult{.feesMoney = money("30000000", ever()),
                                             .destination = address('1'),
                                             .repackedDestination = address('8'),
                                             .unsignedMessage = nullptr,
                                             .amount = BigInt(1'000'000'000),
                                             .amountMoney = money("1000000000", ever())};
    }
    QCoro::Task<Transaction> send(BigInt, QString password, Address, SharedUnsignedMessage) override
    {
        // Counted before the wait, so a test can see a second send while the first is still
        // pending.
        ++sends;
        lastPassword = password;
        // The wait ends with the next timeout, so release() has to come after the send has
        // started. The password is judged afterwards: a wrong one also stays pending until then.
        co_await qCoro(gate.get(), &ClockTimer::timeout);
        if (password == QLatin1String("wrong"))
            throw WalletSendInvalidPasswordException();
        Transaction t;
        t.outMessages.resize(size_t(outMessages));
        co_return t;
    }
    // Lets the waiting send answer.
    void release() { gate->start(std::chrono::milliseconds(0)); }
};

// After changing a field under an open popup the test emits changed() itself; the assignment alone
// tells no one.
class FakeSources : public WalletSendEverSources {
public:
    bool venom = false;
    std::optional<BigInt> native = BigInt(2'500'000'000);
    std::vector<TokenContractAsset> tokenList{qubeToken()};
    NftCollections nftCollections = sendever::collections();
    bool loading = false;

    bool isVenom() const override { return venom; }
    QString nativeTicker() const override { return QStringLiteral("EVER"); }
    int nativeDecimals() const override { return 9; }
    QString nativeIcon() const override { return QString(); }
    std::optional<BigInt> nativeBalance() const override { return native; }
    std::vector<TokenContractAsset> tokens() const override { return tokenList; }
    std::optional<BigInt> tokenBalance(const Address &) const override { return BigInt(3'000'000); }
    std::optional<QString> venomLogo;
    std::optional<QString> venomTokenLogo(const Address &) const override { return venomLogo; }
    NftCollections collections() const override { return nftCollections; }
    bool collectionsLoading() const override { return loading; }
};

} // namespace quelt::test::sendever
