#include "AmountFieldModel.h"

#include <QLoggingCategory>

#include <algorithm>

namespace quelt {

Q_LOGGING_CATEGORY(lcAmountField, "quelt.ui.amountfield")

AmountFieldModel::AmountFieldModel(QObject *parent)
    : QObject(parent)
    , m_amountRegExp(QStringLiteral("^(\\d*[,.]?\\d{0,%1})").arg(kMaxDecimals))
{
    m_currency.pattern = QStringLiteral("0");
}

void AmountFieldModel::setTicker(const QString &ticker)
{
    if (m_ticker == ticker)
        return;
    m_ticker = ticker;
    // The currency is looked up once: a field keeps the decimals it started
    // with even when its ticker changes later.
    if (!m_currencyFixed && !ticker.isEmpty()) {
        m_currency = CurrencyRegistry::instance().findOrWhole(ticker);
        m_currencyFixed = true;
    }
    emit tickerChanged();
}

void AmountFieldModel::setDecimals(int decimals)
{
    const int kept = decimals < 0 ? -1 : std::min(decimals, kMaxDecimals);
    if (m_decimals == kept)
        return;
    m_decimals = kept;
    emit tickerChanged();
}

void AmountFieldModel::setMaxValue(const QString &maxValue)
{
    if (m_maxValue == maxValue)
        return;
    m_maxValue = maxValue;
    emit maxValueChanged();
}

void AmountFieldModel::setErrorText(const QString &errorText)
{
    if (m_errorText == errorText)
        return;
    m_errorText = errorText;
    if (errorText.isEmpty())
        m_edited = false;
    else if (!m_edited)
        show(errorText, true);
    emit errorTextChanged();
}

QString AmountFieldModel::filter(const QString &text) const
{
    const QString limited = text.left(kMaxLength);
    const QRegularExpressionMatch match = m_amountRegExp.match(limited);
    return match.hasMatch() ? match.captured(1) : QString();
}

bool AmountFieldModel::validate(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        show(kRequiredText, true);
        return false;
    }
    QString normalized = QString(trimmed).replace(QLatin1Char(','), QLatin1Char('.'));
    if (m_cutExtraDigits) {
        const qsizetype point = normalized.indexOf(QLatin1Char('.'));
        if (point >= 0 && normalized.size() - point - 1 > decimals())
            normalized.truncate(point + 1 + decimals());
    }
    const std::optional<MinorUnits> amount = AmountParser::toMinorUnits(normalized, decimals());
    // A lone separator is no amount at all; letting it pass would hand the
    // send form an amount it cannot read.
    if (!amount) {
        show(m_invalidFormatText, true);
        return false;
    }
    if (!m_maxValue.isEmpty()) {
        const std::optional<MinorUnits> balance = AmountParser::parseInteger(m_maxValue);
        if (!balance)
            qCWarning(lcAmountField) << "balance is not a whole number of minor units; not checked";
        else if (*amount > *balance) {
            show(m_insufficientFundsText, true);
            return false;
        }
    }
    if (!m_edited && !m_errorText.isEmpty()) {
        show(m_errorText, true);
        return false;
    }
    show(QString(), false);
    return true;
}

void AmountFieldModel::show(const QString &error, bool hasError)
{
    if (m_shownError == error && m_hasError == hasError)
        return;
    m_shownError = error;
    m_hasError = hasError;
    emit shownErrorChanged();
}

} // namespace quelt
