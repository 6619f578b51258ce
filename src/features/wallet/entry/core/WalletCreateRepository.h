#pragma once

#include <QCoroTask>
#include <QStringList>

#include <memory>

namespace quelt::kestrom {
class IKestromCore;
}

namespace quelt::wallet {

// What the create flow's seed step asks of the wallet: a new phrase.
class IWalletCreateRepository {
public:
    virtual ~IWalletCreateRepository() = default;
    virtual QCoro::Task<QStringList> generateSeed() = 0;
};

// A new twelve-word phrase from the wallet core: BIP-39, account 0, the
// "ever" derivation path, 128 bits of entropy.
class WalletCreateRepository : public IWalletCreateRepository {
public:
    explicit WalletCreateRepository(kestrom::IKestromCore &core) : m_core(core) {}
    explicit WalletCreateRepository(std::shared_ptr<kestrom::IKestromCore> core) : m_owned(core), m_core(*core) {}
    QCoro::Task<QStringList> generateSeed() override;

private:
    std::shared_ptr<kestrom::IKestromCore> m_owned;
    kestrom::IKestromCore &m_core;
};

} // namespace quelt::wallet
