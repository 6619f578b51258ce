/*
 * Translates between the send flow and the QML page. User actions become events added to the bloc;
 * each state change comes back through onState, which refreshes the remembered coin, updates the
 * session and emits the change signals. The getters hold no copies: they read the bloc's current
 * state, m_token and the account provider when asked, and give empty or zero values when the state
 * or the account does not offer the datum. Actions that belong to one screen check the state
 * first, so a late click adds no event.
 */
#include "WalletSendTronPageModel.h"

#include "BalanceText.h"
#include "S.h"
#include "SendScreen.h"
#include "TronAccountProvider.h"
#include "TronAddress.h"
#include "WalletSendResultTron.h"
#include "WalletSendSession.h"

#include <QVariantMap>

namespace quelt {


WalletSendTronPageModel::WalletSendTronPageModel(Params params, std::shared_ptr<IWalletSendTronRepository> repository,
                                                 TronAccountProvider *account, Links links, Clock &clock,
                                                 QObject *parent)
    : QObject(parent), m_params(std::move(params)), m_links(std::move(links)),
      m_bloc(std::make_unique<WalletSendTronBLoC>(std::move(repository))), m_account(account),
      m_session(new WalletSendSession(clock, this)), m_clock(clock)
{
    // The account is optional. Without one the model still works, with TRX as the only row and
    // balances of 0; m_account is a QPointer, so the same holds once the provider is destroyed.
    connect(m_bloc.get(), &BlocBase::stateChanged, this, &WalletSendTronPageModel::onState);
    if (m_account)
        connect(m_account, &ChainAccountProvider::changed, this, &WalletSendTronPageModel::balancesChanged);
}

WalletSendTronPageModel::~WalletSendTronPageModel()
{
    // The flow stops publishing first: nothing reaches a half-destroyed page model.
    m_bloc->close();
}

void WalletSendTronPageModel::onState()
{
    const WalletSendTronState &state = m_bloc->state();
    // The coin the form, the token list and the details speak of.
    std::visit(
        [this](const auto &s) {
            // A state without a token member, such as the process state, leaves m_token as it was.
            // An empty token is a value of its own, TRX, and does overwrite the previous coin.
            if constexpr (requires { s.token; })
                m_token = s.token;
        },
        state);
    // Only the process state counts as busy, so the step to success or back to the details clears
    // the flag before a result is handed over below.
    m_session->setBusy(std::holds_alternative<ProcessWalletSendTronState>(state));
    if (const auto *success = std::get_if<SuccessWalletSendTronState>(&state)) {
        WalletSendResultTron result;
        // The registered address may carry spaces or another accepted spelling, so the message
        // gets the parsed address written back as Base58. A text that does not parse is passed on
        // as it stands.
        const auto destination = chains::TronAddress::parse(m_params.destinationAddress.trimmed());
        result.recipient = destination ? chains::TronAddress::toBase58(*destination) : m_params.destinationAddress;
        result.amount = success->amount;
        if (success->token)
            result.symbol = success->token->symbol;
        result.transaction = success->result;
        result.comment = success->comment;
        // The map is the whole result, so absent optionals become empty strings here. An empty
        // "comment" therefore stands for no comment as well as for an empty one.
        QVariantMap map{{QStringLiteral("text"), result.text(m_links.explorerBase, m_clock.now())},
                        {QStringLiteral("tokenImageUrl"),
                         result.tokenImageUrl(m_links.trxLogoUrl, m_links.knownTokens).value_or(QString())},
                        {QStringLiteral("transaction"), result.transaction},
                        {QStringLiteral("amount"), result.amount},
                        {QStringLiteral("symbol"), result.messageSymbol()},
                        {QStringLiteral("comment"), result.comment.value_or(QString())}};
        m_session->succeed(map);
    }
    emit changed();
    // The balance properties depend on m_token as well as on the account: maxValue, availableText
    // and tokenRows notify only through this signal, so without it they would keep showing the
    // previous coin after a choice in the list.
    emit balancesChanged();
}

QString WalletSendTronPageModel::screen() const
{
    return sendScreenOf<SelectWalletSendTronState, DetailsWalletSendTronState, ProcessWalletSendTronState,
                        SuccessWalletSendTronState>(m_bloc->state());
}

QString WalletSendTronPageModel::title() const
{
    return m_params.recipientDisplayName.isEmpty() ? m_params.recipientName : m_params.recipientDisplayName;
}

bool WalletSendTronPageModel::loading() const
{
    return std::holds_alternative<PreparingWalletSendTronState>(m_bloc->state());
}

QString WalletSendTronPageModel::amount() const
{
    // Gives an empty text both when the state holds no form texts and when it holds them without
    // an amount.
    const auto texts = sendFormTextsOf<TronToken>(m_bloc->state());
    return texts ? texts->amount.value_or(QString()) : QString();
}

QString WalletSendTronPageModel::comment() const
{
    const auto texts = sendFormTextsOf<TronToken>(m_bloc->state());
    return texts ? texts->comment.value_or(QString()) : QString();
}

QString WalletSendTronPageModel::errorLine() const
{
    if (const auto *failed = std::get_if<PreparingErrorWalletSendTronState>(&m_bloc->state())) {
        // The form shows a failure's own text; the known ones in words.
        if (failed->error.kind == WalletSendTronError::Kind::Other)
            return failed->error.text;
        return errorText(failed->error);
    }
    return {};
}

std::optional<TronToken> WalletSendTronPageModel::currentToken() const { return m_token; }

QString WalletSendTronPageModel::coinSymbol() const
{
    return m_token ? m_token->symbol : QStringLiteral("TRX");
}

QString WalletSendTronPageModel::coinName() const
{
    return m_token ? m_token->name : QStringLiteral("Tron");
}

QString WalletSendTronPageModel::coinIconUrl() const
{
    if (m_token)
        return m_token->iconUrl.value_or(QString());
    // For TRX the provider's icon is preferred, with the configured logo standing in when there is
    // no account.
    return m_account ? m_account->coinIconUrl() : m_links.trxLogoUrl;
}

int WalletSendTronPageModel::coinDecimals() const
{
    // One TRX is 1,000,000 sun, hence six digits.
    if (!m_token)
        return 6;
    // 10^77 is the largest power of ten that fits in 256 bits, so a larger count is cut to 77. The
    // comparison comes before the cast, so a huge value cannot wrap when turned into an int.
    return m_token->decimals > 77 ? 77 : int(m_token->decimals);
}

// Gives the balance in the coin's smallest unit, without a decimal point, while availableText
// gives the formatted text. A token with 6 decimals and a raw balance of 1500000 gives "1500000"
// here, which stands for 1.5. A token with no balance entry counts as 0.
QString WalletSendTronPageModel::maxValue() const
{
    if (!m_account)
        return QStringLiteral("0");
    if (!m_token)
        return QString::fromStdString(m_account->balance().str());
    const auto it = m_account->tokensBalance().constFind(m_token->contract);
    return it == m_account->tokensBalance().cend() ? QStringLiteral("0") : chains::uint256::toDecimal(it->raw);
}

QString WalletSendTronPageModel::availableText() const
{
    if (!m_token)
        return (m_account ? m_account->balanceStr() : QStringLiteral("0")) + QStringLiteral(" TRX");
    QString text = QStringLiteral("0");
    if (m_account) {
        const auto it = m_account->tokensBalance().constFind(m_token->contract);
        if (it != m_account->tokensBalance().cend())
            text = it->text;
    }
    return text + u' ' + m_token->symbol;
}

QVariantList WalletSendTronPageModel::tokenRows() const
{
    QVariantList rows;
    // TRX comes first and is there even without an account. Its contract is empty, and chooseToken
    // reads an empty contract back as TRX, so the two must stay in step.
    rows.append(QVariantMap{{QStringLiteral("symbol"), QStringLiteral("TRX")},
                            {QStringLiteral("balanceText"), m_account ? m_account->balanceStr() : QStringLiteral("0")},
                            {QStringLiteral("selected"), !m_token.has_value()},
                            {QStringLiteral("iconUrl"), m_account ? m_account->coinIconUrl() : m_links.trxLogoUrl},
                            {QStringLiteral("contract"), QString()}});
    if (!m_account)
        return rows;
    for (const TronToken &token : m_account->tokens()) {
        const auto it = m_account->tokensBalance().constFind(token.contract);
        // Rows are matched by contract, for balance and selection alike, because symbols need not
        // be unique. A token with no balance entry yet is still listed, with "0".
        rows.append(QVariantMap{
            {QStringLiteral("symbol"), token.symbol},
            {QStringLiteral("balanceText"), it == m_account->tokensBalance().cend() ? QStringLiteral("0") : it->text},
            {QStringLiteral("selected"), m_token && m_token->contract == token.contract},
            {QStringLiteral("iconUrl"), token.iconUrl.value_or(QString())},
            {QStringLiteral("contract"), token.contract}});
    }
    return rows;
}

QString WalletSendTronPageModel::detailsAmount() const
{
    const auto *details = std::get_if<DetailsWalletSendTronState>(&m_bloc->state());
    if (!details)
        return {};
    // The symbol comes from the details state itself, so the amount and its coin belong to the
    // same prepared transfer.
    return details->amount + u' ' + (details->token ? details->token->symbol : QStringLiteral("TRX"));
}

QString WalletSendTronPageModel::detailsFee() const
{
    const auto *details = std::get_if<DetailsWalletSendTronState>(&m_bloc->state());
    return details ? trxText(details->fee) + QStringLiteral(" TRX") : QString();
}

QString WalletSendTronPageModel::detailsRecipient() const
{
    const auto *details = std::get_if<DetailsWalletSendTronState>(&m_bloc->state());
    return details ? details->destinationAddress : QString();
}

QString WalletSendTronPageModel::detailsComment() const
{
    const auto *details = std::get_if<DetailsWalletSendTronState>(&m_bloc->state());
    return details ? details->comment.value_or(QString()) : QString();
}

QString WalletSendTronPageModel::detailsError() const
{
    const auto *details = std::get_if<DetailsWalletSendTronState>(&m_bloc->state());
    return details && details->error ? errorText(*details->error) : QString();
}

bool WalletSendTronPageModel::canConfirm() const
{
    const auto *details = std::get_if<DetailsWalletSendTronState>(&m_bloc->state());
    // Only a lack of funds blocks the button. After another error, such as a wrong password or a
    // refusal by the node, the details stay confirmable so that the user can try again with the
    // same raw transaction.
    return details && !(details->error && details->error->kind == WalletSendTronError::Kind::InsufficientFunds);
}

void WalletSendTronPageModel::send(const QString &amount, const QString &comment)
{
    // The first three values are all strings set by position: amount, destination, own address. A
    // swap would still compile. The token is m_token, the coin the form shows at this moment.
    m_bloc->add(SendWalletSendTronEvent{amount, m_params.destinationAddress, m_params.ownAddress, m_token, comment});
}

void WalletSendTronPageModel::selectCoin(const QString &amount, const QString &comment)
{
    m_bloc->add(StartSelectWalletSendTronEvent{m_token, amount, comment});
}

void WalletSendTronPageModel::chooseToken(const QString &contract)
{
    // The amount and comment typed before the list opened live in the select state, and are handed
    // back with the choice from there.
    const auto *select = std::get_if<SelectWalletSendTronState>(&m_bloc->state());
    if (!select)
        return;
    std::optional<TronToken> chosen;
    if (!contract.isEmpty() && m_account) {
        for (const TronToken &token : m_account->tokens()) {
            if (token.contract == contract)
                chosen = token;
        }
        // The list was searched and has no such contract. An empty choice means TRX, so going on
        // would change the coin to one the user did not pick; the list stays open instead.
        if (!chosen)
            return;
    }
    m_bloc->add(EndSelectWalletSendTronEvent{chosen, select->amount, select->comment});
}

// Goes back with the token the list was opened with. The texts are passed as nullopt, unlike in
// chooseToken, which sends the state's own texts along.
void WalletSendTronPageModel::leaveTokenList()
{
    const auto *select = std::get_if<SelectWalletSendTronState>(&m_bloc->state());
    if (select)
        m_bloc->add(EndSelectWalletSendTronEvent{select->token, std::nullopt, std::nullopt});
}

void WalletSendTronPageModel::confirm(const QString &password)
{
    const auto *details = std::get_if<DetailsWalletSendTronState>(&m_bloc->state());
    if (!details)
        return;
    // Everything but the password is taken from the details state, not from m_params or m_token,
    // so the transfer confirmed is the one on the screen. The same raw transaction must go through
    // on every attempt: the flow recognises it and broadcasts the bytes already signed instead of
    // signing again.
    m_bloc->add(ConfirmWalletSendTronEvent{details->ownAddress, password, details->amount,
                                           details->destinationAddress, details->transactionRaw, details->feeLimit,
                                           details->token, details->comment});
}

void WalletSendTronPageModel::cancelConfirm()
{
    const auto *details = std::get_if<DetailsWalletSendTronState>(&m_bloc->state());
    if (!details)
        return;
    // Carries the prepared transfer's values as the confirmation does, but no password and no own
    // address.
    m_bloc->add(CancelConfirmWalletSendTronEvent{details->amount, details->destinationAddress, details->transactionRaw,
                                                 details->feeLimit, details->token, details->comment});
}

QString WalletSendTronPageModel::errorText(const WalletSendTronError &error)
{
    const S s;
    // Each known kind has a localized sentence. A transaction failure shows the node's text or the
    // written-out reply, and kind Other leaves the switch for the fallback below.
    switch (error.kind) {
    case WalletSendTronError::Kind::Transaction:
        return error.toString();
    case WalletSendTronError::Kind::InvalidFormat:
        return s.wallet_send_error_invalid_amount_format();
    case WalletSendTronError::Kind::InsufficientFunds:
        return s.wallet_send_insufficient_funds();
    case WalletSendTronError::Kind::UnknownSeed:
        return s.wallet_send_error_unknown_seed();
    case WalletSendTronError::Kind::InvalidPassword:
        return s.wallet_send_error_invalid_password();
    case WalletSendTronError::Kind::SeedNotFound:
        return s.wallet_send_error_seed_not_found();
    case WalletSendTronError::Kind::AccountNotFound:
        return s.wallet_send_error_ever_wallet_not_found();
    case WalletSendTronError::Kind::Other:
        break;
    }
    // The failure's own words where it has some.
    return error.text.isEmpty() ? s.common_error_title() : error.text;
}

// UInt256 has no sign, so a negative amount is raised to 0 before the conversion. 1500000 sun
// gives "1.5".
QString WalletSendTronPageModel::trxText(qint64 sun)
{
    return balance_text::ofSun(chains::UInt256(std::max<qint64>(0, sun)));
}

} // namespace quelt
