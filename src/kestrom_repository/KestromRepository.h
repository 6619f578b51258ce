#pragma once

// The wallet repository hub: one object that plays every repository role of
// the wallet layer. The roles are filled by the repositories built on this
// layer (transports, seeds and keys, accounts, native-coin wallets, token
// wallets, generic contracts, NFTs); each is registered under its own
// interface, all pointing at the one hub.

#include <memory>

namespace quelt {
class DiContainer;
}

namespace quelt::kestrom {

class ITransportRepository {
public:
    virtual ~ITransportRepository() = default;
};
class ISeedKeyRepository {
public:
    virtual ~ISeedKeyRepository() = default;
};
class IAccountRepository {
public:
    virtual ~IAccountRepository() = default;
};
class ITonWalletRepository {
public:
    virtual ~ITonWalletRepository() = default;
};
class ITokenWalletRepository {
public:
    virtual ~ITokenWalletRepository() = default;
};
class IGenericContractRepository {
public:
    virtual ~IGenericContractRepository() = default;
};
class INftRepository {
public:
    virtual ~INftRepository() = default;
};

class KestromRepository final : public ITransportRepository,
                                public ISeedKeyRepository,
                                public IAccountRepository,
                                public ITonWalletRepository,
                                public ITokenWalletRepository,
                                public IGenericContractRepository,
                                public INftRepository {
};

// Registers one hub, then the same object under each role, in this order:
// transports, seeds and keys, accounts, native-coin wallets, token wallets,
// generic contracts, NFTs. Runs once, at the wallet layer's start-up.
std::shared_ptr<KestromRepository> registerKestromRepository(DiContainer &container);

} // namespace quelt::kestrom
