/*
 * Drives one send popup by running a send flow and a result session side by side. A flow state
 * arrives in onState, becomes a screen through screenFor, and then refreshes the tab, the
 * session's busy flag and the coin shown. User actions go the other way: they check the current
 * state, take the prepared values out of it and add an event to the flow, doing nothing when the
 * state does not fit. Account data comes from the optional sources, whose change signal refreshes
 * the collections and the coin apart from the flow.
 */
#include "WalletSendEverPageModel.h"

#include <AmountParser.h>
#include <WalletSendRules.h>
#include <MoneyJson.h>

#include <QLoggingCategory>
#include <QQmlEngine>

namespace quelt::walletsend {

Q_LOGGING_CATEGORY(lcSendPage, "quelt.wallet.send.page")

namespace {

// Minor units as plain digits. An unknown balance gives an empty text, which keeps it apart from a
// real zero, "0".
QString minorText(const std::optional<BigInt> &value)
{
    return value ? QString::fromStdString(value->toString()) : QString();
}

} // namespace

// The order matters here: the session and the flow must exist before the connections, and the
// closing onState needs both. Options are read through m_options, since the parameter has already
// been moved from.
WalletSendEverPageModel::WalletSendEverPageModel(std::shared_ptr<IWalletSendEverRepository> repository,
                                                 std::shared_ptr<WalletSendEverSources> sources, Options options,
                                                 QObject *parent)
    : QObject(parent)
    , m_repository(std::move(repository))
    , m_sources(std::move(sources))
    , m_options(std::move(options))
{
    // The opener owns the model; a view that receives it never collects it.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    Clock &clock = m_options.clock ? *m_options.clock : Clock::system();
    // The session is a child object, so QObject's destructor frees it after the members, the flow
    // among them, are gone.
    m_session = new WalletSendSession(clock, this);
    m_bloc = std::make_unique<WalletSendBLoC>(m_repository, m_options.bloc);
    // The session hands the result over once, also after the popup closed.
    QPointer<WalletSendSession> session = m_session;
    // Captures the guarded session pointer and not the model, so a result that arrives once the
    // session is gone is dropped and touches no freed object.
    m_bloc->setResultHandler([session](SharedWalletSendResult result) {
        if (session)
            session->succeed(QVariant::fromValue(result));
    });
    connect(m_bloc.get(), &BlocBase::stateChanged, this, &WalletSendEverPageModel::onState);
    connect(m_session, &WalletSendSession::shownChanged, this, [this] {
        if (!m_session->isShown())
            m_bloc->closeBloc();
    });
    // With NFTs not allowed m_collections stays empty, here and on later source changes.
    if (m_sources && m_options.nftAllowed)
        m_collections = m_sources->collections();
    if (m_sources)
        connect(m_sources.get(), &WalletSendEverSources::changed, this, [this] {
            // A reload in progress keeps the collections shown so far.
            if (m_options.nftAllowed && !m_sources->collectionsLoading())
                m_collections = m_sources->collections();
            // Emitted after m_collections is updated, because showTabs is read again on this
            // signal and depends on it.
            emit sourcesChanged();
            updateCoin();
        });
    // The connection above reports later changes only; without this call the screen name and the
    // coin would stay empty until the first one.
    onState();
}

WalletSendEverPageModel::~WalletSendEverPageModel() = default;

QString WalletSendEverPageModel::title() const
{
    return m_options.recipientName.isEmpty() ? m_options.titleFallback : m_options.recipientName;
}

QString WalletSendEverPageModel::networkName() const
{
    return m_sources && m_sources->isVenom() ? QStringLiteral("Venom") : QStringLiteral("Everscale");
}

QString WalletSendEverPageModel::networkImage() const
{
    return {};
}

bool WalletSendEverPageModel::showTabs() const
{
    return m_options.nftAllowed && !m_collections.empty();
}

void WalletSendEverPageModel::setTab(const QString &tab)
{
    // Anything but "nft" falls back to "coins", including the empty text of a missing property, so
    // m_activeTab holds one of two values.
    const QString kept = tab == QLatin1String("nft") ? tab : QStringLiteral("coins");
    if (m_activeTab == kept)
        return;
    m_activeTab = kept;
    emit activeTabChanged();
}

// The token the form stands on, taken from the flow's state so that no second copy can drift from
// it. Empty means the native coin, and that is also the answer in the NFT, processing and final
// states.
std::optional<TokenContractAsset> WalletSendEverPageModel::formToken() const
{
    return std::visit(
        [](const auto &s) -> std::optional<TokenContractAsset> {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, state::Initial> || std::is_same_v<S, state::SelectToken> ||
                          std::is_same_v<S, state::PreparingToken> || std::is_same_v<S, state::PreparingTokenError>)
                return s.token;
            else if constexpr (std::is_same_v<S, state::DetailsToken>)
                return s.token;
            else
                return std::nullopt;
        },
        m_bloc->state());
}

QString WalletSendEverPageModel::iconOf(const TokenContractAsset &token) const
{
    // On Venom the table's logo wins; a token the table lacks falls through to its own logo under
    // the check below.
    if (m_sources && m_sources->isVenom()) {
        if (auto logo = m_sources->venomTokenLogo(token.address))
            return *logo;
    }
    // A token's own logo may come from anyone who deployed a token: fetched
    // over https only, like any picture from chain metadata.
    const QString logo = token.logoURI.value_or(QString());
    return WalletSendRules::isFetchablePicture(logo) ? logo : QString();
}

// Builds the whole coin map afresh and compares it with the last one, so a source or state change
// that alters nothing visible emits no signal. Without a token and without sources the symbol is
// empty and the decimals are 0.
void WalletSendEverPageModel::updateCoin()
{
    QVariantMap coin;
    const std::optional<TokenContractAsset> token = formToken();
    std::optional<BigInt> balance;
    int decimals = 0;
    QString symbol;
    if (token) {
        symbol = token->symbol;
        decimals = token->decimals;
        coin.insert(QStringLiteral("iconUrl"), iconOf(*token));
        coin.insert(QStringLiteral("name"), token->name);
        balance = m_sources ? m_sources->tokenBalance(token->address) : std::nullopt;
    } else if (m_sources) {
        symbol = m_sources->nativeTicker();
        decimals = m_sources->nativeDecimals();
        coin.insert(QStringLiteral("iconUrl"), m_sources->nativeIcon());
        coin.insert(QStringLiteral("name"), symbol);
        balance = m_sources->nativeBalance();
    }
    coin.insert(QStringLiteral("symbol"), symbol);
    coin.insert(QStringLiteral("decimals"), decimals);
    // An unknown balance leaves maxValue empty while availableText still reads "0", so a view that
    // must tell unknown from zero has to look at maxValue.
    coin.insert(QStringLiteral("maxValue"), minorText(balance));
    // The decimals scale the minor units: a balance of 1500000000 with 9 decimals stands for 1.5
    // coins.
    const Currency currency = Currency::withDecimals(symbol, decimals);
    const QString shown = balance ? kestrom::formatImproved(Money(MinorUnits(balance->toString()), currency))
                                  : QStringLiteral("0");
    coin.insert(QStringLiteral("availableText"), shown + QLatin1Char(' ') + symbol);
    if (coin == m_coin)
        return;
    m_coin = coin;
    emit coinChanged();
}

QVariantList WalletSendEverPageModel::tokenRows() const
{
    QVariantList rows;
    if (!m_sources)
        return rows;
    const std::optional<TokenContractAsset> chosen = formToken();
    auto shown = [](const std::optional<BigInt> &balance, const QString &symbol, int decimals) {
        return balance ? kestrom::formatImproved(
                             Money(MinorUnits(balance->toString()), Currency::withDecimals(symbol, decimals)))
                       : QStringLiteral("0");
    };
    // The native coin takes row 0, so the token at index i sits in row i + 1. chooseToken counts
    // on this order: row 0 passes -1, row 3 passes 2.
    rows.append(QVariantMap{{QStringLiteral("symbol"), m_sources->nativeTicker()},
                            {QStringLiteral("iconUrl"), m_sources->nativeIcon()},
                            {QStringLiteral("balanceText"), shown(m_sources->nativeBalance(), m_sources->nativeTicker(),
                                                                  m_sources->nativeDecimals())},
                            {QStringLiteral("selected"), !chosen.has_value()},
                            {QStringLiteral("key"), QStringLiteral("native")}});
    // Tokens are matched by address and not by symbol, as two contracts may carry the same symbol.
    for (const TokenContractAsset &token : m_sources->tokens())
        rows.append(QVariantMap{
            {QStringLiteral("symbol"), token.symbol},
            {QStringLiteral("iconUrl"), iconOf(token)},
            {QStringLiteral("balanceText"), shown(m_sources->tokenBalance(token.address), token.symbol, token.decimals)},
            {QStringLiteral("selected"), chosen && chosen->address == token.address},
            {QStringLiteral("key"), QStringLiteral("asset_") + token.address.address()}});
    return rows;
}

void WalletSendEverPageModel::onState()
{
    const WalletSendState &state = m_bloc->state();
    // Stored before setTab, so a listener of activeTabChanged already reads the new screen.
    m_screen = screenFor(state, m_options.titles);
    // Only the "init" screens carry a tab. Reading it from "details" would give an empty text and
    // throw the user back to "coins".
    if (m_screen.name == QLatin1String("init"))
        setTab(m_screen.props.value(QStringLiteral("tab")).toString());
    if (m_session)
        m_session->setBusy(m_bloc->isSending());
    updateCoin();
    // Comes last, so views that react to it find the tab, the busy flag and the coin already
    // matching the new state.
    emit screenChanged();
}

void WalletSendEverPageModel::add(WalletSendEvent event)
{
    m_bloc->add(std::move(event));
}

void WalletSendEverPageModel::startSelectToken(const QString &amount, const QString &comment)
{
    // The picker opens from an idle or failed coin form only. The typed texts travel inside the
    // event because the form is replaced by the picker and gets them back from the state.
    const WalletSendState &state = m_bloc->state();
    if (!std::holds_alternative<state::Initial>(state) && !std::holds_alternative<state::PreparingTokenError>(state))
        return;
    add(event::StartSelectToken{formToken(), amount.trimmed(), comment.trimmed()});
}

void WalletSendEverPageModel::chooseToken(int tokenIndex)
{
    const auto *select = std::get_if<state::SelectToken>(&m_bloc->state());
    if (!select)
        return;
    std::optional<TokenContractAsset> token;
    // Any negative index means the native coin and leaves the token empty. With two tokens, 0 and
    // 1 are accepted and 2 is ignored.
    if (tokenIndex >= 0) {
        const std::vector<TokenContractAsset> tokens = m_sources ? m_sources->tokens() : std::vector<TokenContractAsset>{};
        if (tokenIndex >= int(tokens.size()))
            return;
        token = tokens[size_t(tokenIndex)];
    }
    // Amount and comment come from the picker's state, so what was typed before it opened survives
    // the choice.
    add(event::EndSelectToken{token, select->amount, select->comment});
}

void WalletSendEverPageModel::sendToken(const QString &amount, const QString &comment)
{
    // The same two states as for the picker: while a preparation runs, a second press is ignored.
    const WalletSendState &state = m_bloc->state();
    if (!std::holds_alternative<state::Initial>(state) && !std::holds_alternative<state::PreparingTokenError>(state))
        return;
    // The amount field takes one separator, "," or ".", as the decimal
    // point and checks the balance that way; the preparation reads "," as
    // a group separator. Handing over "1,5" as typed would prepare 15
    // coins where the form checked 1.5: the flow gets the point.
    QString decimal = amount.trimmed();
    // Replaces every comma, so it relies on the form allowing a single separator: " 1,5 " becomes
    // "1.5", but "1,234.5" would turn into "1.234.5".
    decimal.replace(QLatin1Char(','), QLatin1Char('.'));
    add(event::SendToken{decimal, formToken(), comment.trimmed()});
}

void WalletSendEverPageModel::openNftCollections()
{
    if (!std::holds_alternative<state::Initial>(m_bloc->state()) &&
        !std::holds_alternative<state::PreparingNftError>(m_bloc->state()))
        return;
    // Hands the flow the collections held at this moment; the grid then works from its own state,
    // whatever the sources report later.
    add(event::StartSelectNftCollection{m_collections});
}

void WalletSendEverPageModel::chooseTile(int index)
{
    if (index < 0)
        return;
    // The open grid decides what the index points at. Both branches look it up in the state's own
    // list, the one the tiles were made from, and ignore an index past its end.
    if (const auto *grid = std::get_if<state::SelectNftCollection>(&m_bloc->state())) {
        if (index < int(grid->collections.size()))
            add(event::StartSelectNft{grid->collections, grid->collections[size_t(index)]});
    } else if (const auto *items = std::get_if<state::SelectNft>(&m_bloc->state())) {
        if (index < int(items->collection.items.size()))
            add(event::EndSelectNft{items->collection.items[size_t(index)]});
    }
}

void WalletSendEverPageModel::sendNft()
{
    const WalletSendState &state = m_bloc->state();
    if (const auto *initial = std::get_if<state::Initial>(&state)) {
        // Without a picked NFT there is nothing to send, and the call has no effect.
        if (initial->nft)
            add(event::SendNft{*initial->nft});
    } else if (const auto *failed = std::get_if<state::PreparingNftError>(&state)) {
        // A retry after a failed preparation reuses the NFT kept in the error state, so the user
        // need not pick it again.
        add(event::SendNft{failed->nft});
    }
}

// Signs what the details screen showed: message, destination and amount all come from the state
// and only the password from the view. In any state other than the three details ones the call
// does nothing.
void WalletSendEverPageModel::confirm(const QString &password)
{
    const WalletSendState &state = m_bloc->state();
    if (const auto *ton = std::get_if<state::DetailsTon>(&state)) {
        // The empty token marks a native transfer; the branch below passes the token's contract
        // instead.
        add(event::ConfirmToken{ton->amount, ton->amountMoney, ton->unsignedMessage, ton->repackedDestination,
                                password, std::nullopt, ton->comment});
    } else if (const auto *token = std::get_if<state::DetailsToken>(&state)) {
        add(event::ConfirmToken{token->amount, token->amountMoney, token->unsignedMessage,
                                token->repackedDestination, password, token->token, token->comment});
    } else if (const auto *nft = std::get_if<state::DetailsNft>(&state)) {
        add(event::ConfirmNft{nft->nft, nft->repackedDestination, nft->unsignedMessage, nft->amount, password});
    }
}

bool WalletSendEverPageModel::back()
{
    const WalletSendState &state = m_bloc->state();
    if (const auto *select = std::get_if<state::SelectToken>(&state)) {
        // Leaving the picker ends the choice with the token it was opened with, so nothing changes
        // on the form.
        add(event::EndSelectToken{select->token, select->amount, select->comment});
    } else if (std::holds_alternative<state::SelectNftCollection>(state)) {
        add(event::EndSelectNft{std::nullopt});
    } else if (const auto *items = std::get_if<state::SelectNft>(&state)) {
        // One step back only, from the items to the grid of collections, using the list the state
        // carried along.
        add(event::StartSelectNftCollection{items->collections});
    } else if (const auto *ton = std::get_if<state::DetailsTon>(&state)) {
        // The form takes its amount as text, so the prepared money is formatted back; the empty
        // token returns it to the native coin.
        add(event::CancelConfirmToken{std::nullopt, kestrom::formatImproved(ton->amountMoney), ton->comment});
    } else if (const auto *token = std::get_if<state::DetailsToken>(&state)) {
        add(event::CancelConfirmToken{token->token, kestrom::formatImproved(token->amountMoney), token->comment});
    } else if (const auto *nft = std::get_if<state::DetailsNft>(&state)) {
        add(event::CancelConfirmNft{nft->nft});
    } else {
        // Reached on the form, also while it prepares or shows an error, and on the processing,
        // success and error screens.
        return false;
    }
    return true;
}

} // namespace quelt::walletsend
