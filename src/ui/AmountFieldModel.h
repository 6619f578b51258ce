#pragma once

#include "AmountParser.h"
#include "CurrencyRegistry.h"

#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quelt {

// The input rules and the validation of the token amount field. Amounts are
// read into whole minor units of the token; the balance arrives as decimal
// text of minor units because it may not fit in 64 bits.
class AmountFieldModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString ticker READ ticker WRITE setTicker NOTIFY tickerChanged FINAL)
    // The available balance in minor units as decimal digits; empty for none.
    Q_PROPERTY(QString maxValue READ maxValue WRITE setMaxValue NOTIFY maxValueChanged FINAL)
    // An error from the caller, shown until the user edits the amount.
    Q_PROPERTY(QString errorText READ errorText WRITE setErrorText NOTIFY errorTextChanged FINAL)
    Q_PROPERTY(QString shownError READ shownError NOTIFY shownErrorChanged FINAL)
    Q_PROPERTY(bool hasError READ hasError NOTIFY shownErrorChanged FINAL)
    // The decimals amounts are read with: the currency registry's for the
    // ticker unless set (a token the registry does not know keeps its own).
    Q_PROPERTY(int decimals READ decimals WRITE setDecimals NOTIFY tickerChanged FINAL)
    // Fraction digits beyond `decimals` are cut toward zero instead of
    // rounded, for flows that send the amount cut that way.
    Q_PROPERTY(bool cutExtraDigits MEMBER m_cutExtraDigits NOTIFY textsChanged FINAL)
    Q_PROPERTY(QString insufficientFundsText MEMBER m_insufficientFundsText NOTIFY textsChanged FINAL)
    Q_PROPERTY(QString invalidFormatText MEMBER m_invalidFormatText NOTIFY textsChanged FINAL)

public:
    static constexpr int kMaxLength = 24;
    static constexpr int kMaxDecimals = 18;
    static inline const QString kRequiredText = QStringLiteral("Required field");

    explicit AmountFieldModel(QObject *parent = nullptr);

    QString ticker() const { return m_ticker; }
    void setTicker(const QString &ticker);
    QString maxValue() const { return m_maxValue; }
    void setMaxValue(const QString &maxValue);
    QString errorText() const { return m_errorText; }
    void setErrorText(const QString &errorText);
    QString shownError() const { return m_shownError; }
    bool hasError() const { return m_hasError; }
    int decimals() const { return m_decimals >= 0 ? m_decimals : m_currency.decimalDigits; }
    // A negative value goes back to the registry's decimals.
    void setDecimals(int decimals);

    // What is kept of a text as typed: at most 24 characters, then only the
    // leading part that is digits with at most one point or comma and at most
    // 18 digits after it. The separator the user typed stays as it is.
    Q_INVOKABLE QString filter(const QString &text) const;

    // The field's validator, run whenever the enclosing form validates.
    Q_INVOKABLE bool validate(const QString &text);

    // The user changed the amount: a caller's error is no longer shown on
    // the next validation.
    Q_INVOKABLE void markEdited() { m_edited = true; }
    bool isEdited() const { return m_edited; }

signals:
    void tickerChanged();
    void maxValueChanged();
    void errorTextChanged();
    void shownErrorChanged();
    void textsChanged();

private:
    void show(const QString &error, bool hasError);

    QString m_ticker;
    bool m_currencyFixed = false;
    int m_decimals = -1;
    Currency m_currency;
    QString m_maxValue;
    bool m_cutExtraDigits = false;
    QString m_errorText;
    QString m_shownError;
    bool m_hasError = false;
    bool m_edited = false;
    QRegularExpression m_amountRegExp;
    QString m_insufficientFundsText = QStringLiteral("Insufficient funds");
    QString m_invalidFormatText = QStringLiteral("Invalid amount format");
};

} // namespace quelt
