/*
 * Shows the bloc's current state to the send page and turns the page's actions into bloc events.
 * The form and details getters keep no copy: they read the state afresh and return an empty or
 * default value when it is not the one they describe. Each state change runs through onState,
 * which updates the session and then notifies the page. Balances and token rows come from the
 * account provider, which may be absent, so they are checked for null and announced by a signal of
 * their own.
 */
#include "WalletSendEthereumViewModel.h"

#include "EthereumAccountProvider.h"
#include "EthereumSendAmounts.h"
#include "SendScreen.h"

namespace quelt::sendeth {

using chains::UInt256;

namespace {

// Fixes the token type for the shared helper. Callers treat an empty result as a state without
// form texts.
std::optional<SendFormTexts<EthereumSendToken>> formFieldsOf(const State &state)
{
    return sendFormTextsOf<EthereumSendToken>(state);
}

} // namespace

// The bloc is built from the member m_repository, since the parameter has been moved from by then.
// This relies on m_repository being declared before m_bloc.
WalletSendEthereumViewModel::WalletSendEthereumViewModel(std::shared_ptr<IWalletSendEthereumRepository> repository,
                                                         EthereumAccountProvider *account, Page page, QObject *parent,
                                                         Clock &clock)
    : QObject(parent), m_repository(std::move(repository)), m_account(account), m_page(std::move(page)),
      m_bloc(std::make_unique<WalletSendEthereumBLoC>(m_repository)), m_session(new WalletSendSession(clock, this))
{
    connect(m_session, &WalletSendSession::finished, this,
            [this](const QVariant &result) { emit finished(result.toMap()); });
    connect(m_bloc.get(), &BlocBase::stateChanged, this, &WalletSendEthereumViewModel::onState);
    // Balances can change while the flow's state stands still, so the provider's signal is passed
    // on separately.
    if (m_account)
        connect(m_account, &ChainAccountProvider::changed, this, &WalletSendEthereumViewModel::availableChanged);
}

WalletSendEthereumViewModel::~WalletSendEthereumViewModel()
{
    // A send still running finishes, but no state reaches this page any more.
    m_bloc->close();
}

void WalletSendEthereumViewModel::onState()
{
    // Set on each state change, so leaving Process clears it after a failure as well as after a
    // success, and before succeed is called below.
    m_session->setBusy(std::holds_alternative<Process>(m_bloc->state()));
    if (const auto *success = std::get_if<Success>(&m_bloc->state())) {
        // The arguments are positional. Symbol and icon stay empty for an ether transfer, and the
        // recipient comes from the page, not from the state.
        const WalletSendResultEthereum result{m_page.destinationAddress,
                                              success->amount,
                                              success->token ? std::optional<QString>(success->token->symbol)
                                                             : std::nullopt,
                                              success->result,
                                              success->comment,
                                              success->token ? success->token->iconUrl : std::nullopt};
        // Optional values are flattened to empty strings, so the keys are present in each result
        // map.
        QVariantMap map{{QStringLiteral("text"), result.text()},
                        {QStringLiteral("transaction"), result.transaction},
                        {QStringLiteral("amount"), result.amount},
                        {QStringLiteral("symbol"), result.symbolText()},
                        {QStringLiteral("comment"), result.comment.value_or(QString())}};
        map.insert(QStringLiteral("tokenImageUrl"), result.tokenImageUrl(m_page.assetsBase).value_or(QString()));
        m_session->succeed(map);
    }
    // Both signals are needed: the chosen coin is part of the state, but the available amount and
    // the token rows that depend on it notify through availableChanged. They follow succeed, so
    // the session already has the result when the page reads again.
    emit stateChanged();
    emit availableChanged();
}

QString WalletSendEthereumViewModel::screen() const
{
    return sendScreenOf<Select, Details, Process, Success>(m_bloc->state());
}

QString WalletSendEthereumViewModel::title() const
{
    return m_page.recipientDisplayName.isEmpty() ? m_page.recipientName : m_page.recipientDisplayName;
}

bool WalletSendEthereumViewModel::loading() const { return std::holds_alternative<Preparing>(m_bloc->state()); }

QString WalletSendEthereumViewModel::amount() const
{
    const auto fields = formFieldsOf(m_bloc->state());
    return fields ? fields->amount.value_or(QString()) : QString();
}

QString WalletSendEthereumViewModel::comment() const
{
    const auto fields = formFieldsOf(m_bloc->state());
    return fields ? fields->comment.value_or(QString()) : QString();
}

QString WalletSendEthereumViewModel::formError() const
{
    const auto *failed = std::get_if<PreparingError>(&m_bloc->state());
    // The text belongs to PreparingError alone, so it disappears with the next other state.
    if (!failed)
        return QString();
    // The failure in words; the flow's own failures by their kind.
    return failed->error.kind == SendErrorKind::other ? failed->error.words() : toString(failed->error.kind);
}

// An empty result stands for ether, but also for a state that carries no token at all; the coin
// getters then show ether.
std::optional<EthereumSendToken> WalletSendEthereumViewModel::currentToken() const
{
    const auto fields = formFieldsOf(m_bloc->state());
    // Returns even when the token is empty: in a form that means ether is chosen, and is no reason
    // to look further.
    if (fields)
        return fields->token;
    if (const auto *details = std::get_if<Details>(&m_bloc->state()))
        return details->token;
    return std::nullopt;
}

QString WalletSendEthereumViewModel::coinSymbol() const
{
    const auto token = currentToken();
    return token ? token->symbol : QStringLiteral("ETH");
}

QString WalletSendEthereumViewModel::coinName() const
{
    const auto token = currentToken();
    return token ? token->name : QStringLiteral("Ethereum");
}

QString WalletSendEthereumViewModel::coinIconUrl() const
{
    const auto token = currentToken();
    // A token without an icon gives an empty string rather than ether's icon, which would show the
    // wrong coin.
    if (token)
        return token->iconUrl.value_or(QString());
    return EthereumToken::nativeIconUrl(m_page.assetsBase);
}

int WalletSendEthereumViewModel::coinDecimals() const
{
    const auto token = currentToken();
    return token ? token->decimals : EtherDecimals;
}

chains::UInt256 WalletSendEthereumViewModel::balanceOf(const std::optional<EthereumSendToken> &token) const
{
    // The QPointer turns null when the provider is destroyed, so this also covers a provider that
    // goes away while the page is open.
    if (!m_account)
        return 0;
    if (!token)
        return m_account->balance();
    // A token without a balance entry counts as zero.
    return m_account->tokensBalance().value(token->address, TokenBalance{QStringLiteral("0"), 0}).raw;
}

// Passed as text because a QML number is a double, exact only up to 2^53, about 9 * 10^15, while a
// single ether is already 10^18 wei.
QString WalletSendEthereumViewModel::maxValue() const
{
    return chains::uint256::toDecimal(balanceOf(currentToken()));
}

QString WalletSendEthereumViewModel::availableText() const
{
    // Gives the balance as display text, unlike maxValue, which gives minor units for the same
    // coin.
    if (!m_account)
        return QStringLiteral("0");
    const auto token = currentToken();
    if (!token)
        return etherText(m_account->balance());
    return m_account->tokensBalance().value(token->address, TokenBalance{QStringLiteral("0"), 0}).text;
}

// The ether row comes first with index -1, and a token's index is its position in the provider's
// list: two tokens give -1, 0 and 1. chooseToken reads these same numbers, so the two must change
// together.
QVariantList WalletSendEthereumViewModel::tokenRows() const
{
    const auto chosen = currentToken();
    QVariantList rows;
    rows << QVariantMap{{QStringLiteral("index"), -1},
                        {QStringLiteral("symbol"), QStringLiteral("ETH")},
                        {QStringLiteral("balanceText"), m_account ? etherText(m_account->balance()) : QStringLiteral("0.0")},
                        {QStringLiteral("selected"), !chosen.has_value()},
                        {QStringLiteral("iconUrl"), EthereumToken::nativeIconUrl(m_page.assetsBase)}};
    // Without a provider the ether row is still there, so the list is not empty.
    if (!m_account)
        return rows;
    const QList<EthereumToken> &tokens = m_account->tokens();
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const EthereumToken &token = tokens.at(i);
        // The selection is matched by contract address, since different tokens can share a symbol.
        rows << QVariantMap{{QStringLiteral("index"), int(i)},
                            {QStringLiteral("symbol"), token.symbol()},
                            {QStringLiteral("balanceText"), m_account->tokenBalanceText(token.address())},
                            {QStringLiteral("selected"), chosen && chosen->address == token.address()},
                            {QStringLiteral("iconUrl"), token.iconUrl().value_or(QString())}};
    }
    return rows;
}

QString WalletSendEthereumViewModel::detailsAmount() const
{
    const auto *details = std::get_if<Details>(&m_bloc->state());
    // The symbol comes from currentToken, which finds the token in the same Details state.
    return details ? details->amount + u' ' + coinSymbol() : QString();
}

QString WalletSendEthereumViewModel::detailsGasPrice() const
{
    const auto *details = std::get_if<Details>(&m_bloc->state());
    return details ? details->gasPrice + QStringLiteral(" ETH") : QString();
}

// Gas is paid in ether for token transfers too, so the unit is fixed here while detailsAmount uses
// the coin's symbol.
QString WalletSendEthereumViewModel::detailsFee() const
{
    const auto *details = std::get_if<Details>(&m_bloc->state());
    return details ? etherText(details->fee()) + QStringLiteral(" ETH") : QString();
}

QString WalletSendEthereumViewModel::detailsComment() const
{
    const auto *details = std::get_if<Details>(&m_bloc->state());
    return details ? details->comment.value_or(QString()) : QString();
}

bool WalletSendEthereumViewModel::insufficientFunds() const
{
    const auto *details = std::get_if<Details>(&m_bloc->state());
    // False outside Details, where there is no fee to compare with a balance.
    return details && details->insufficientFunds();
}

QString WalletSendEthereumViewModel::detailsError() const
{
    const auto *details = std::get_if<Details>(&m_bloc->state());
    if (!details || !details->error)
        return QString();
    // The flow's own failures by their kind, the screen names them; a
    // node's refusal or an unreachable node in words.
    return details->error->kind == SendErrorKind::other ? details->error->words() : toString(details->error->kind);
}

void WalletSendEthereumViewModel::send(const QString &amount, const QString &comment)
{
    // The page supplies only the two texts; the addresses come from m_page and the coin from the
    // state.
    m_bloc->add(Send{amount, m_page.destinationAddress, m_page.ownAddress, currentToken(), comment});
}

void WalletSendEthereumViewModel::selectCoin(const QString &amount, const QString &comment)
{
    // The typed texts travel with the event, so that chooseToken can hand them back to the form.
    m_bloc->add(StartSelect{currentToken(), amount, comment});
}

// Acts only while the token list is the current state. An unusable index or token returns without
// an event, so the list stays open.
void WalletSendEthereumViewModel::chooseToken(int index)
{
    const auto *select = std::get_if<Select>(&m_bloc->state());
    if (!select)
        return;
    std::optional<EthereumSendToken> token;
    // A negative index skips this block and leaves the token empty, which means ether. The upper
    // bound is checked because the provider's list may have shrunk since the rows were built: with
    // three tokens left, index 3 is ignored.
    if (index >= 0) {
        if (!m_account || index >= m_account->tokens().size())
            return;
        token = EthereumSendToken::from(m_account->tokens().at(index));
        if (!token)
            return;
    }
    m_bloc->add(EndSelect{token, select->amount, select->comment});
}

void WalletSendEthereumViewModel::backFromSelect()
{
    const auto *select = std::get_if<Select>(&m_bloc->state());
    // Keeps the coin that was chosen before and passes no texts, whereas chooseToken passes the
    // stored ones.
    if (select)
        m_bloc->add(EndSelect{select->token, std::nullopt, std::nullopt});
}

// Apart from the password and the page's addresses, the event is filled from Details, so the quote
// to be signed is the one on display. A call after the state has left Details is ignored, which
// stops a repeated click.
void WalletSendEthereumViewModel::confirm(const QString &password)
{
    const auto *details = std::get_if<Details>(&m_bloc->state());
    if (!details)
        return;
    m_bloc->add(Confirm{password, m_page.ownAddress, details->amount, m_page.destinationAddress, details->quote,
                        details->gasPrice, details->ethBalance, details->token, details->comment});
}

void WalletSendEthereumViewModel::cancelConfirm()
{
    const auto *details = std::get_if<Details>(&m_bloc->state());
    // Amount, coin and comment go back with the event, as Details is where they are held at this
    // point.
    if (details)
        m_bloc->add(CancelConfirm{details->amount, details->token, details->comment});
}

} // namespace quelt::sendeth
