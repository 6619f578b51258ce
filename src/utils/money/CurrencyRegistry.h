#pragma once

#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

namespace quelt {

// A currency as the wallet layer registers it: the ticker it is known by,
// how many decimal digits its minor unit has, and how it is displayed.
struct Currency {
    QString code;
    int decimalDigits = 0;
    QString symbol;
    QString pattern = QStringLiteral("0");
    QString name;
    // How stored amounts describe the currency beyond the above; display
    // code keeps to `pattern` and `symbol`.
    QString groupSeparator = QStringLiteral(",");
    QString decimalSeparator = QStringLiteral(".");
    QString country;
    QString unit;

    bool operator==(const Currency &) const = default;

    // The display pattern of a currency with `decimalDigits` digits: "0"
    // for none, else "0." and one "#" per digit.
    static QString patternFor(int decimalDigits);
    // A currency whose code is also its symbol, with the pattern above.
    static Currency withDecimals(const QString &code, int decimalDigits, const QString &name = {});
};

// How a currency is found in the registry. A network's native coin is known
// by its code (the ticker); a token by its root contract's address, since
// two tokens may share a ticker. Token keys carry a prefix no ticker has.
struct CurrencyKey {
    static QString ofCode(const QString &code) { return code; }
    static QString ofToken(const QString &rootContractAddress)
    {
        return QStringLiteral("token:") + rootContractAddress;
    }
};

// The process-wide table of currencies by key (CurrencyKey): by code for
// the native coins, by root contract for tokens. The wallet layer fills it
// (the current network's native token and the known tokens); amount inputs
// read the number of decimal digits of the token they edit from it.
class CurrencyRegistry {
public:
    static CurrencyRegistry &instance();

    // Replaces a currency registered under the same code.
    void registerCurrency(const Currency &currency);
    // Under another key than its code (a token under its root contract);
    // replaces what that key held.
    void registerCurrency(const QString &key, const Currency &currency);
    void unregisterCurrency(const QString &key);
    std::optional<Currency> find(const QString &key) const;

    // The registered currency, or a currency of that key with no decimal
    // digits and the display pattern "0".
    Currency findOrWhole(const QString &key) const;

    // Registers a network's native coin under its ticker: the ticker as
    // code and symbol, the pattern of its decimal digits. The wallet layer's
    // transport repository calls it for each network it makes current.
    static void registerNativeCoin(const QString &ticker, int decimalDigits);

private:
    mutable std::mutex m_mutex;
    QHash<QString, Currency> m_currencies;
};

} // namespace quelt
