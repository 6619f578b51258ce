#pragma once

// Two holders the wallet start-up brings up for later use: the ABI texts of
// the TIP-3 token root and token wallet, and the liquid-staking state.
// Nothing in this program reads what they hold yet.

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quelt::kestrom {

class TokenWalletsService {
public:
    // Reads a text asset of the application; fails when it is missing.
    using ResourceReader = std::function<QCoro::Task<QString>(QString path)>;

    static inline const QString kTokenRootAbi =
        QStringLiteral("packages/kestrom_helper/assets/abi/TokenRoot.abi.json");
    static inline const QString kTokenWalletAbi =
        QStringLiteral("packages/kestrom_helper/assets/abi/TokenWallet.abi.json");

    explicit TokenWalletsService(ResourceReader reader) : m_reader(std::move(reader)) {}

    // Reads both ABIs (side by side) and keeps them. Fails when either is
    // missing, and when called a second time (std::logic_error).
    QCoro::Task<void> init();

    const std::optional<QString> &tokenRootAbi() const { return m_tokenRootAbi; }
    const std::optional<QString> &tokenWalletAbi() const { return m_tokenWalletAbi; }

private:
    ResourceReader m_reader;
    bool m_initStarted = false;
    std::optional<QString> m_tokenRootAbi;
    std::optional<QString> m_tokenWalletAbi;
};

// The liquid-staking state: withdraw requests per account (empty) and
// nothing else. The start-up's staking step does nothing with it.
class StakingService {
public:
    QCoro::Task<void> init() { co_return; }
    const QHash<QString, QStringList> &withdrawRequests() const { return m_withdrawRequests; }

private:
    QHash<QString, QStringList> m_withdrawRequests;
};

} // namespace quelt::kestrom
