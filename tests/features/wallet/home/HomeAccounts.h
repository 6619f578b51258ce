#pragma once

// The Ethereum and Tron accounts of the home's tests: the real providers
// over a scripted Ethereum node, a stand-in Tron repository and a stand-in
// homeserver registry, linked on demand.

#include "AccountFakes.h"
#include "Await.h"
#include "EthereumAccountProvider.h"
#include "EthereumAddress.h"
#include "EthereumRepository.h"
#include "EthereumStorage.h"
#include "InMemorySecureStorage.h"
#include "TronAccountProvider.h"
#include "TronAddress.h"
#include "TronStorage.h"

namespace quelt::test {

struct HomeAccounts {
    static inline const QString User = QStringLiteral("@alice:example.org");
    static inline const QString EthAddress = QStringLiteral("0x9858EfFD232B4033E47d90003D41EC34EcaEda94");
    static inline const QString TronAddress = QStringLiteral("TUEZSdKsoDHQMeZwihtdoBiN46zxhGWYdH");
    static inline const QString Usdt = QStringLiteral("0xdAC17F958D2ee523a2206206994597C13D831ec7");

    HomeAccounts()
    {
        registry = std::make_shared<FakeRegistry>();
        node = std::make_shared<ScriptedNode>();
        // In wei, this is 0.25 ether.
        node->etherBalances.insert(*chains::EthereumAddress::parse(EthAddress), QStringLiteral("0x3782dace9d90000"));
        ScriptedNode::Contract usdt{"Tether USD", "USDT", 6, {}, {}, false};
        // With the contract's 6 decimals this is 1.5 USDT.
        usdt.balances.insert(*chains::EthereumAddress::parse(EthAddress), chains::UInt256(1'500'000));
        node->contracts.insert(*chains::EthereumAddress::parse(Usdt), usdt);
        tronRepository = std::make_shared<FakeTronRepository>();
        // The balance is in sun, a millionth of a TRX, so this is 1.5 TRX.
        tronRepository->accounts.insert(TronAddress, QJsonObject{{"balance", 1500000}});
        ethStorage = std::make_shared<EthereumStorage>(std::make_shared<InMemorySecureStorage>());
        tronStorage = std::make_shared<TronStorage>(std::make_shared<InMemorySecureStorage>());
        // The deleter hands the provider to the event loop, so it is not destroyed at the moment
        // its last owner lets go. make_shared takes no deleter, hence the plain new.
        ethereum = std::shared_ptr<EthereumAccountProvider>(
            new EthereumAccountProvider(User, std::make_shared<EthereumRepository>(node), ethStorage, registry,
                                        QStringLiteral("https://logos.invalid/ethereum/")),
            [](EthereumAccountProvider *p) { p->deleteLater(); });
        tron = std::shared_ptr<TronAccountProvider>(
            new TronAccountProvider(User, tronRepository, tronStorage, registry, QStringLiteral("https://logos.invalid/"),
                                    QStringLiteral("https://static.invalid/trx.png")),
            [](TronAccountProvider *p) { p->deleteLater(); });
    }

    void linkEthereum()
    {
        // The address is stored under the same user the provider was built with, and before init()
        // runs.
        await(ethStorage->setAddress(User, *chains::EthereumAddress::parse(EthAddress)));
        await(ethereum->init());
        // Names the contract the constructor put on the scripted node.
        await(ethereum->addToken(Usdt));
    }
    void linkTron()
    {
        await(tronStorage->setAddress(User, chains::TronAddress::parse(TronAddress)));
        await(tron->load());
    }

    std::shared_ptr<FakeRegistry> registry;
    std::shared_ptr<ScriptedNode> node;
    std::shared_ptr<FakeTronRepository> tronRepository;
    std::shared_ptr<EthereumStorage> ethStorage;
    std::shared_ptr<TronStorage> tronStorage;
    std::shared_ptr<EthereumAccountProvider> ethereum;
    std::shared_ptr<TronAccountProvider> tron;
};

} // namespace quelt::test
