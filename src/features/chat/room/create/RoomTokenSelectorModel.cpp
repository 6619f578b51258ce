/*
 * Keeps what the user typed and picked in the token chooser, while the settings step keeps the
 * group itself. Rows are built on request from the step's current token list and the query, so
 * refresh and search need only emit shownChanged. Choices and edits update the fields here,
 * announce them, and then go to the step, which judges the amount for itself. The step is held by
 * reference and must outlive this object.
 */
#include "RoomTokenSelectorModel.h"

#include "CreatingGroupSettingsWidgetModel.h"

#include <QVariantMap>

namespace quelt::room {

RoomTokenSelectorModel::RoomTokenSelectorModel(CreatingGroupSettingsWidgetModel &step, Texts texts, QObject *parent)
    : QObject(parent), m_step(step), m_texts(std::move(texts))
{
}

QVariantList RoomTokenSelectorModel::shownTokens() const
{
    QVariantList rows;
    // The selected mark compares ids with the stored copy of the chosen token, so it survives a
    // replaced wallet list.
    for (const auto &token : filterTokens(m_step.walletTokens(), m_query)) {
        rows.append(QVariantMap{
            {QStringLiteral("tokenId"), token.id()},
            {QStringLiteral("title"), token.name + QStringLiteral(" (") + token.symbol + u')'},
            {QStringLiteral("symbol"), token.symbol},
            {QStringLiteral("chain"), tokenChainLabel(token)},
            {QStringLiteral("balance"), token.balanceText},
            {QStringLiteral("selected"), m_chosen && m_chosen->id() == token.id()},
            {QStringLiteral("iconUrl"), tokenIconAddress(token)},
        });
    }
    return rows;
}

QString RoomTokenSelectorModel::header() const
{
    if (!m_chosen)
        return m_texts(QStringLiteral("create_group_choose_token"));
    return m_chosen->name + QStringLiteral(" (") + quelt::displayName(m_chosen->chain) + u')';
}

void RoomTokenSelectorModel::toggle()
{
    m_collapsed = !m_collapsed;
    emit collapsedChanged();
}

void RoomTokenSelectorModel::search(const QString &query)
{
    m_query = query;
    emit shownChanged();
}

void RoomTokenSelectorModel::refresh() { emit shownChanged(); }

void RoomTokenSelectorModel::choose(const QString &tokenId)
{
    // The chosen token again changes nothing: its amount and link stay, in
    // the fields and in the group alike.
    if (m_chosen && m_chosen->id() == tokenId)
        return;
    // An id that is not in the list changes nothing; if several tokens shared an id, the first
    // would be taken.
    for (const auto &token : m_step.walletTokens()) {
        if (token.id() != tokenId)
            continue;
        m_chosen = token;
        // A new token starts with empty fields; the step drops the amount
        // and link itself.
        m_amountText.clear();
        // The old message goes with the old text, so no error shows until the user types an
        // amount.
        m_amountError.clear();
        m_linkText.clear();
        emit amountChanged();
        emit linkChanged();
        emit chosenChanged();
        emit shownChanged();
        m_step.setToken(token);
        return;
    }
}

void RoomTokenSelectorModel::setAmountText(const QString &text)
{
    m_amountText = text;
    std::optional<TokenAmount> amount;
    if (m_chosen)
        amount = readTokenAmount(text, m_chosen->decimals);
    // Without a chosen token there are no decimals to read the text with, so any text gets the
    // format message and the step receives no amount.
    switch (m_chosen ? amountProblem(text, *m_chosen) : AmountProblem::InvalidFormat) {
    case AmountProblem::None:
        m_amountError.clear();
        break;
    case AmountProblem::Required:
        m_amountError = m_texts(QStringLiteral("validation_error_required"));
        break;
    case AmountProblem::InvalidFormat:
        m_amountError = m_texts(QStringLiteral("wallet_send_invalid_amount_format"));
        break;
    case AmountProblem::OutOfRange:
        m_amountError = m_texts(QStringLiteral("create_group_settings_token_amount_error_insufficient"));
        break;
    }
    emit amountChanged();
    // An amount above the balance is still passed on; the step applies the range check again and
    // clears its stored amount.
    m_step.setTokenAmount(amount);
}

void RoomTokenSelectorModel::setLinkText(const QString &text)
{
    // The cut text is both shown and sent, so field and group agree; 1024 counts UTF-16 units.
    m_linkText = text.left(1024);
    emit linkChanged();
    m_step.setTokenLink(m_linkText);
}

} // namespace quelt::room
