#pragma once

#include <AbstractStorageService.h>
#include <MoneyJson.h>
#include <ValueStream.h>

#include <Address.h>

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace quelt::json {
class JsonContainerStore;
}

namespace quelt::kestrom {

// The cached fiat and token balance of one coin or token of an account.
struct AccountBalanceModel {
    walletcore::Address rootTokenContract;
    Money fiatBalance;
    Money tokenBalance;
    bool isNative = false;

    bool operator==(const AccountBalanceModel &) const = default;
    // Money values of any stored version (legacy currency keys included).
    // Throws RecordFormatError.
    static AccountBalanceModel fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
};

// The first model of that root whose isNative equals `isNative`.
std::optional<AccountBalanceModel> tokenBalance(const QList<AccountBalanceModel> &balances,
                                                const walletcore::Address &rootTokenContract, bool isNative = false);

// The cache of account balances per network group, read-only: loaded and
// published, never written here. Unreadable entries are skipped with a
// warning.
class BalanceStorageService final : public AbstractStorageService {
public:
    using Balances = QMap<QString, QHash<QString, QList<AccountBalanceModel>>>; // group → raw address → list
    using OverallBalances = QMap<QString, QHash<QString, FixedDecimal>>;
    static inline const QString kBalances = QStringLiteral("balancesDomain");
    static inline const QString kOverall = QStringLiteral("overallBalancesDomain");

    explicit BalanceStorageService(json::JsonContainerStore &containers) : m_containers(containers) {}
    QCoro::Task<void> init() override;
    QCoro::Task<void> clear() override;

    Balances readBalances();
    OverallBalances readOverallBalances();
    QHash<QString, QList<AccountBalanceModel>> getBalances(const QString &group) const
    {
        return m_balances.value().value(group);
    }

    ValueStream<Balances> &balancesStream() { return m_balances; }
    ValueStream<OverallBalances> &overallBalancesStream() { return m_overall; }

private:
    json::JsonContainerStore &m_containers;
    ValueStream<Balances> m_balances{Balances{}};
    ValueStream<OverallBalances> m_overall{OverallBalances{}};
};

} // namespace quelt::kestrom
