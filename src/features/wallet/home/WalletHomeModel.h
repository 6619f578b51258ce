#pragma once

#include "ChainAccountProvider.h"
#include "WalletHomeTabs.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace quelt {

class ViewModelFactories;
class ISynapseEverRepository;
class EthereumAccountProvider;
class TronAccountProvider;
class WalletSettingsProvider;

// The wallet home: one tab per linked chain (Everscale/Venom always,
// Ethereum and Tron while linked), the add tab while the homeserver allows
// a chain that is not linked yet, the selected chain with its hide-balance
// choice, and the accounts the chain views show. Rebuilds whenever the
// current wallet account, the Ethereum or the Tron account changes.
class WalletHomeModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its factory")
    Q_PROPERTY(bool hasAccount READ hasAccount NOTIFY changed)
    Q_PROPERTY(bool venom READ venom NOTIFY changed)
    // "ever", "ethereum" or "tron".
    Q_PROPERTY(QString selectedChain READ selectedChain NOTIFY changed)
    // [{chain, title}] in the tab row's order, without the add tab.
    Q_PROPERTY(QVariantList tabs READ tabs NOTIFY changed)
    Q_PROPERTY(int highlighted READ highlighted NOTIFY changed)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY changed)
    Q_PROPERTY(QStringList availableChains READ availableChains NOTIFY changed)
    Q_PROPERTY(QStringList offeredChains READ offeredChains NOTIFY changed)
    Q_PROPERTY(bool balanceHidden READ balanceHidden NOTIFY changed)
    Q_PROPERTY(bool everHidden READ everHidden NOTIFY changed)
    Q_PROPERTY(bool etherHidden READ etherHidden NOTIFY changed)
    Q_PROPERTY(bool tronHidden READ tronHidden NOTIFY changed)
    Q_PROPERTY(quelt::ChainAccountProvider *ethereum READ ethereum CONSTANT)
    Q_PROPERTY(quelt::ChainAccountProvider *tron READ tron CONSTANT)

public:
    static inline const QString factoryName = QStringLiteral("wallet_home");
    static void registerFactory(ViewModelFactories &factories);

    struct Sources {
        std::function<bool()> hasAccount;
        std::function<bool()> isVenom;
        // Connects `listener` to the wallet account's changes; may be empty.
        std::function<QMetaObject::Connection(QObject *context, std::function<void()> listener)> onAccountChange;
        std::shared_ptr<ISynapseEverRepository> server;
        std::shared_ptr<EthereumAccountProvider> ethereum;
        std::shared_ptr<TronAccountProvider> tron;
        std::shared_ptr<WalletSettingsProvider> settings;
        // Reads the wallet's accounts again; run once when the home opens.
        std::function<QCoro::Task<>()> reloadAccounts;
        // Makes the Everscale/Venom account view's model; may be empty.
        std::function<std::unique_ptr<QObject>()> everAccount;
    };

    explicit WalletHomeModel(Sources sources, QObject *parent = nullptr);
    ~WalletHomeModel() override;

    bool hasAccount() const;
    bool venom() const;
    QString selectedChain() const { return accountTypeName(m_selected); }
    WalletAccountType selected() const { return m_selected; }
    QVariantList tabs() const;
    int highlighted() const;
    bool canAdd() const { return m_tabs.canAdd; }
    QStringList availableChains() const;
    QStringList offeredChains() const;
    bool balanceHidden() const;
    bool everHidden() const;
    bool etherHidden() const;
    bool tronHidden() const;
    ChainAccountProvider *ethereum() const;
    ChainAccountProvider *tron() const;
    // Whether the homeserver's chain list has been read.
    bool chainsKnown() const { return m_chainsKnown; }

    // Highlights the tab at that position and selects its chain; another
    // position does nothing.
    Q_INVOKABLE void selectTab(int index);
    // Selects a chain by name; a chain without a tab does nothing.
    Q_INVOKABLE void selectChain(const QString &chain);
    // Toggles the selected chain's hide-balance choice; false when it could
    // not be stored.
    Q_INVOKABLE bool toggleBalanceVisible();
    // A new model for the Everscale/Venom account view, owned by the
    // caller's view; null without the wallet layer.
    Q_INVOKABLE QObject *makeEverAccount() const;
    // Puts the text on the clipboard.
    Q_INVOKABLE void copyText(const QString &text) const;

signals:
    void changed();

private:
    void rebuild();
    void setAvailable(QList<WalletAccountType> available);

    Sources m_sources;
    WalletAccountType m_selected = WalletAccountType::ever;
    QList<WalletAccountType> m_available{WalletAccountType::ever};
    WalletHomeTabs m_tabs;
    bool m_chainsKnown = false;
};

} // namespace quelt
