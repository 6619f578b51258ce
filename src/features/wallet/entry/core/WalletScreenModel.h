#pragma once

#include "WalletEntryFlow.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace quelt {
class ViewModelFactories;
}

namespace quelt::wallet {

// Makes the import and create flows, one per popup. The flows' business
// logic provides it.
class IWalletEntryFlows {
public:
    virtual ~IWalletEntryFlows() = default;
    virtual std::unique_ptr<WalletEntryFlow> makeAddFlow() = 0;
    virtual std::unique_ptr<WalletEntryFlow> makeCreateFlow() = 0;
};

// The wallet tab: whether there is a current account (else the onboarding
// shows), whether the current network is a Venom one, and the flows its
// Import and Create buttons open.
class WalletScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its factory")
    Q_PROPERTY(bool hasAccount READ hasAccount NOTIFY changed)
    Q_PROPERTY(bool venom READ venom NOTIFY changed)
public:
    static inline const QString factoryName = QStringLiteral("wallet_screen");
    static void registerFactory(ViewModelFactories &factories);

    struct Sources {
        std::function<bool()> hasAccount;
        std::function<bool()> isVenom;
        // Connects `listener` to the account's changes; may be empty.
        std::function<QMetaObject::Connection(QObject *context, std::function<void()> listener)> onAccountChange;
        std::shared_ptr<IWalletEntryFlows> flows;
    };

    explicit WalletScreenModel(Sources sources, QObject *parent = nullptr);
    ~WalletScreenModel() override;

    bool hasAccount() const;
    bool venom() const;

    // A new flow for the popup about to open (the previous one goes); null
    // without flows.
    Q_INVOKABLE QObject *addFlow();
    Q_INVOKABLE QObject *createFlow();

signals:
    void changed();

private:
    QObject *keep(std::unique_ptr<WalletEntryFlow> flow);

    Sources m_sources;
    std::unique_ptr<WalletEntryFlow> m_flow;
};

} // namespace quelt::wallet
