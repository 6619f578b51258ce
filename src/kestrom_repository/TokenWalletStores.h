#pragma once

// What the token-wallet repository takes from the wallet services: the
// store of found token transactions, the current network's system token
// list and the token API's description of a jetton. Each enters through a
// small interface; the wallet services plug in theirs, tests plug in fakes.

#include <TokenWallet.h>

#include <Address.h>

#include <QCoroTask>
#include <QString>

#include <optional>
#include <vector>

namespace quelt::kestrom {

class ITokenWalletTransactionStore {
public:
    virtual ~ITokenWalletTransactionStore() = default;
    // Merges found transactions of the token wallet (owner, root contract)
    // on the network (group, network id).
    virtual QCoro::Task<void> addFoundTransactions(QString group, int networkId, walletcore::Address owner,
                                                   walletcore::Address rootTokenContract,
                                                   std::vector<FoundTokenTransaction> transactions) = 0;
};

// One token of the network's built-in list.
struct SystemTokenContract {
    QString name;
    QString symbol;
    int decimals = 0;
    walletcore::Address address; // the root contract
};

class ISystemTokenList {
public:
    virtual ~ISystemTokenList() = default;
    // The system tokens of the current network group, in list order.
    virtual std::vector<SystemTokenContract> currentSystemTokenContractAssets() const = 0;
};

// The token API's description of a jetton root; any field may be absent.
struct TokenInfo {
    std::optional<walletcore::Address> address;
    std::optional<QString> name;
    std::optional<QString> symbol;
    std::optional<int> decimals;
};

class ITokenInfoLookup {
public:
    virtual ~ITokenInfoLookup() = default;
    // Fails when the API does.
    virtual QCoro::Task<TokenInfo> getTokenInfo(walletcore::Address rootTokenContract) = 0;
};

} // namespace quelt::kestrom
