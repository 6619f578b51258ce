/*
 * Translates a flow state into a screen name and a property map that the views can read without
 * knowing the flow's types. screenFor picks the branch by the state's type and fills the map with
 * the small builders above it; it keeps nothing between calls, so equal states and titles give
 * equal screens. Several states share one screen: idle, preparing and failed preparation all show
 * "init" and differ in their properties. The titles come from outside, either the English defaults
 * or the localized set.
 */
#include "WalletSendEverScreens.h"

#include <MoneyJson.h>
#include <S.h>

#include <QVariantList>

namespace quelt::walletsend {
namespace {

// Every row has the same three keys, so a view can read "large" without testing for it; "copyable"
// is added for the recipient alone.
QVariantMap row(const QString &title, const QString &value, bool large = false)
{
    return {{QStringLiteral("title"), title}, {QStringLiteral("value"), value}, {QStringLiteral("large"), large}};
}

// The recipient as the user must compare it before signing: the whole
// address, which the details screen lets them select and copy.
QVariantMap recipientRow(const QString &title, const Address &destination)
{
    QVariantMap out = row(title, destination.address());
    out.insert(QStringLiteral("copyable"), true);
    return out;
}

QVariantList tiles(const NftCollections &collections)
{
    QVariantList out;
    for (const NftCollection &collection : collections)
        out.append(QVariantMap{{QStringLiteral("name"), collection.name}, {QStringLiteral("source"), collection.source}});
    return out;
}

// An NFT without a name gets an empty one here, so each tile has both keys and keeps the index
// that chooseTile receives.
QVariantList tiles(const NftCollection &collection)
{
    QVariantList out;
    for (const Nft &nft : collection.items)
        out.append(QVariantMap{{QStringLiteral("name"), nft.name.value_or(QString())},
                               {QStringLiteral("source"), nft.source}});
    return out;
}

// Always writes all six keys, so nothing from an earlier form lingers when the state changes. The
// NFT is left out on purpose and added by withNft where there is one.
QVariantMap form(bool loading, const QString &tab, const QString &amount, const QString &comment,
                 const QString &error, bool hasToken)
{
    return {{QStringLiteral("loading"), loading},     {QStringLiteral("tab"), tab},
            {QStringLiteral("amount"), amount},       {QStringLiteral("comment"), comment},
            {QStringLiteral("error"), error},         {QStringLiteral("hasToken"), hasToken}};
}

// Takes the map by value, so the caller's properties stay as they were.
QVariantMap withNft(QVariantMap props, const Nft &nft)
{
    props.insert(QStringLiteral("nft"), nftView(nft));
    return props;
}

// Shared by the native and the token details, which differ only in the currencies their money
// values carry.
QVariantList tokenRows(const WalletSendRowTitles &t, const Money &amount, const Money &fees, const Money &serviceFee,
                       const Address &destination, const QString &comment)
{
    // The "~" marks the fee as an estimate: a fee formatted as 0.1 in EVER reads "~0.1 EVER".
    QVariantList rows{row(t.amount, shownMoney(amount)), row(t.blockchainFee, QStringLiteral("~") + shownMoney(fees))};
    // A network that takes no service fee shows none.
    if (serviceFee.minorUnits() != 0)
        rows << row(t.serviceCharge, QStringLiteral("~") + shownMoney(serviceFee));
    // The comment row is there even when the comment is empty, so the user sees that nothing is
    // attached.
    rows << recipientRow(t.recipient, destination) << row(t.comment, comment, true);
    return rows;
}

} // namespace

// Reads the translations when called and stores plain texts, so a set made earlier does not follow
// a later change of language.
WalletSendRowTitles WalletSendRowTitles::localized()
{
    const S s;
    WalletSendRowTitles t;
    t.network = s.wallet_send_field_account();
    t.amount = s.wallet_send_field_amount();
    t.reservedAmount = s.wallet_send_nft_confirm_amount();
    t.nft = s.wallet_send_nft_confirm_nft();
    t.blockchainFee = s.wallet_send_blockchain_fee();
    t.serviceCharge = s.wallet_send_quelt_fee();
    t.recipient = s.recipient();
    t.comment = s.comment();
    t.selectCollection = s.wallet_send_nft_select_collection();
    t.selectNft = s.wallet_send_nft_select_nft();
    return t;
}

QString shownMoney(const Money &money)
{
    return kestrom::formatImproved(money) + QLatin1Char(' ') + money.currency().symbol;
}

QVariantMap nftView(const Nft &nft)
{
    QVariantMap out{{QStringLiteral("address"), nft.address.address()}, {QStringLiteral("source"), nft.source}};
    // The key is left out for a nameless NFT, unlike in the tiles, so a view can tell a missing
    // name from an empty one.
    if (nft.name)
        out.insert(QStringLiteral("name"), *nft.name);
    return out;
}

// The visitor returns from a branch chosen at compile time for each state type, so a branch may
// use fields that only its own state has.
WalletSendScreen screenFor(const WalletSendState &state, const WalletSendRowTitles &t)
{
    const QString coins = QStringLiteral("coins");
    const QString nftTab = QStringLiteral("nft");
    return std::visit(
        [&](const auto &s) -> WalletSendScreen {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, state::Initial>) {
                // A state without an active tab opens on "coins"; only an explicit NFT tab selects
                // the other one.
                const QString tab = s.activeTab && *s.activeTab == WalletTabItem::nft ? nftTab : coins;
                QVariantMap props = form(false, tab, s.amount.value_or(QString()), s.comment.value_or(QString()),
                                         QString(), s.token.has_value());
                // Whether the "nft" key exists tells the form if an NFT has been picked.
                return {QStringLiteral("init"), s.nft ? withNft(props, *s.nft) : props};
            } else if constexpr (std::is_same_v<S, state::SelectToken>) {
                return {QStringLiteral("selectToken"),
                        {{QStringLiteral("amount"), s.amount}, {QStringLiteral("comment"), s.comment}}};
            } else if constexpr (std::is_same_v<S, state::SelectNftCollection>) {
                return {QStringLiteral("selectNftCollection"),
                        {{QStringLiteral("items"), tiles(s.collections)}, {QStringLiteral("title"), t.selectCollection}}};
            } else if constexpr (std::is_same_v<S, state::SelectNft>) {
                return {QStringLiteral("selectNft"),
                        {{QStringLiteral("items"), tiles(s.collection)}, {QStringLiteral("title"), t.selectNft}}};
            } else if constexpr (std::is_same_v<S, state::PreparingToken>) {
                // Keeps the typed amount and comment visible under the loading mark; losing them
                // here would blank the form while it prepares.
                return {QStringLiteral("init"), form(true, coins, s.amount, s.comment, QString(), s.token.has_value())};
            } else if constexpr (std::is_same_v<S, state::PreparingTokenError>) {
                return {QStringLiteral("init"),
                        form(false, coins, s.amount, s.comment, s.error.formText(), s.token.has_value())};
            } else if constexpr (std::is_same_v<S, state::PreparingNft>) {
                // An NFT transfer has no amount or comment of its own to show, so those fields and
                // the error stay empty and hasToken is false.
                return {QStringLiteral("init"), withNft(form(true, nftTab, {}, {}, {}, false), s.nft)};
            } else if constexpr (std::is_same_v<S, state::PreparingNftError>) {
                // The NFT tab shows the failure too: a refused NFT transfer
                // must not look like nothing happened.
                return {QStringLiteral("init"), withNft(form(false, nftTab, {}, {}, s.error.formText(), false), s.nft)};
            } else if constexpr (std::is_same_v<S, state::DetailsTon>) {
                return {QStringLiteral("details"),
                        {{QStringLiteral("rows"), tokenRows(t, s.amountMoney, s.feesMoney, s.queltFeeMoney,
                                                            s.destination, s.comment)}}};
            } else if constexpr (std::is_same_v<S, state::DetailsToken>) {
                return {QStringLiteral("details"),
                        {{QStringLiteral("rows"), tokenRows(t, s.amountMoney, s.feesMoney, s.queltFeeMoney,
                                                            s.destination, s.comment)}}};
            } else if constexpr (std::is_same_v<S, state::DetailsNft>) {
                // A missing name and an empty one are treated alike: the row then shows the
                // shortened address, so it is never blank.
                const QString nftText = s.nft.name && !s.nft.name->isEmpty() ? *s.nft.name
                                                                             : s.nft.address.toEllipseString();
                return {QStringLiteral("nftDetails"),
                        {{QStringLiteral("nft"), nftView(s.nft)},
                         {QStringLiteral("rows"),
                          QVariantList{row(t.network, s.networkType.toUpper()),
                                       row(t.reservedAmount, shownMoney(s.amountMoney)),
                                       row(t.nft, nftText),
                                       row(t.blockchainFee, QStringLiteral("~") + shownMoney(s.feesMoney)),
                                       recipientRow(t.recipient, s.destination)}}}};
            } else if constexpr (std::is_same_v<S, state::Process>) {
                return {QStringLiteral("process"), {}};
            } else if constexpr (std::is_same_v<S, state::SuccessToken> || std::is_same_v<S, state::SuccessNft>) {
                return {QStringLiteral("success"), {}};
            } else {
                // Stops the build when a new state type is added without a branch; otherwise it
                // would land here unnoticed and be shown as a failure.
                static_assert(std::is_same_v<S, state::Error>);
                return {QStringLiteral("error"), {{QStringLiteral("description"), s.error.errorText()}}};
            }
        },
        state);
}

} // namespace quelt::walletsend
