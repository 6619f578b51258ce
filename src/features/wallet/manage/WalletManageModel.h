#pragma once

#include "WalletRemoveRepository.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace quelt {
class Clock;
class EthereumAccountProvider;
class TronAccountProvider;
class ViewModelFactories;
} // namespace quelt

namespace quelt::walletcore {
class PublicKey;
namespace keystore {
class SeedList;
}
} // namespace quelt::walletcore

namespace quelt::wallet {

// One run of the Everscale/Venom wallet's removal as its outcome reaches the
// user. It lives until the run ends even when the view that started it is
// gone meanwhile (the removal takes away the account that view showed), so
// whoever watches it still learns which steps failed.
class WalletRemoval : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("started by WalletManageModel")
    Q_PROPERTY(bool running READ running NOTIFY finished)
    Q_PROPERTY(QStringList failedSteps READ failedSteps NOTIFY finished)
public:
    using QObject::QObject;
    bool running() const { return m_running; }
    // Once the run ended: the steps that failed, in words for the user.
    QStringList failedSteps() const { return m_failed; }
    void finish(const QStringList &failedSteps);

signals:
    void finished(const QStringList &failedSteps);

private:
    bool m_running = true;
    QStringList m_failed;
};

// What the wallet home asks of the wallet beside showing it: linking the
// Ethereum or Tron account derived from the seed phrase, showing the phrase,
// and disconnecting a chain (for Everscale/Venom the whole wallet). Chains
// are named "ever", "ethereum" and "tron" as in the home's tabs.
//
// It outlives the home: the wallet tab holds it, so a removal that brings
// the onboarding back still reports how it ended. Operations keep what they
// use alive and finish even when the model goes meanwhile; they then report
// nothing. Passwords and phrases are wiped once used.
class WalletManageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its factory")
    Q_PROPERTY(bool hasAccount READ hasAccount NOTIFY changed)
    Q_PROPERTY(bool hasSeed READ hasSeed NOTIFY changed)
    Q_PROPERTY(bool ethereumLinked READ ethereumLinked NOTIFY changed)
    Q_PROPERTY(bool tronLinked READ tronLinked NOTIFY changed)
    Q_PROPERTY(bool removing READ removing NOTIFY removingChanged)
    Q_PROPERTY(QStringList exportedWords READ exportedWords NOTIFY exportedWordsChanged)
public:
    static inline const QString factoryName = QStringLiteral("wallet_manage");
    static void registerFactory(ViewModelFactories &factories);

    // One of the chains linked from the seed phrase.
    struct ChainLink {
        std::function<bool()> linked;
        // Derives, stores and binds the account; throws when it cannot.
        std::function<QCoro::Task<bool>(QStringList words)> add;
        // Forgets the account here and on the homeserver.
        std::function<QCoro::Task<>()> remove;
    };

    // The signed-in user's Ethereum and Tron accounts as links; a null
    // provider gives an empty link (never linked, nothing to add or remove).
    static ChainLink linkTo(std::shared_ptr<EthereumAccountProvider> provider);
    static ChainLink linkTo(std::shared_ptr<TronAccountProvider> provider);

    struct Sources {
        std::function<bool()> hasAccount;
        // The current account's key is the master key of a stored seed.
        std::function<bool()> hasSeed;
        // The current seed's phrase unlocked by the password: nothing
        // without such a seed; throws for a wrong password.
        std::function<QCoro::Task<std::optional<QStringList>>(QString password)> exportSeed;
        ChainLink ethereum;
        ChainLink tron;
        std::shared_ptr<WalletRemoveRepository> remover;
        // Connects `listener` to changes of the account and the chain links.
        std::function<void(QObject *context, std::function<void()> listener)> onChange;
        // Times the overlay's lead; the system clock when null.
        std::shared_ptr<Clock> clock;
    };

    // How long the loading overlay is shown before the key derivation starts.
    static constexpr std::chrono::milliseconds overlayLead{100};

    // Whether `key` is the master key of a stored seed: an account of a key
    // derived from a seed has no phrase of its own to show.
    static bool isSeedMasterKey(const walletcore::keystore::SeedList &seeds, const walletcore::PublicKey &key);

    explicit WalletManageModel(Sources sources, QObject *parent = nullptr);
    ~WalletManageModel() override;

    bool hasAccount() const;
    bool hasSeed() const;
    bool ethereumLinked() const;
    bool tronLinked() const;
    bool removing() const { return m_removal && m_removal->running(); }
    QStringList exportedWords() const { return m_words; }

    // The chains the add tab offers: "ethereum" when it is not linked and
    // `available` holds it, then "tron" likewise.
    Q_INVOKABLE QStringList offeredChains(const QStringList &available) const;
    // Whether the chain has an account to disconnect.
    Q_INVOKABLE bool isLinked(const QString &chain) const;

    // Unlocks the phrase: seedExported() with exportedWords set, failed() on
    // a wrong password or a failing export, nothing without a seed.
    Q_INVOKABLE void exportSeed(const QString &password);
    // Wipes the exported words (the export page closed).
    Q_INVOKABLE void forgetSeed();

    // Links "ethereum" or "tron": invalidPassword() when the password does not
    // unlock the phrase; else connecting(chain), then, after overlayLead,
    // the account is derived and addFinished(ok) tells how it went (failed()
    // too when it did not).
    Q_INVOKABLE void addAccount(const QString &chain, const QString &password);

    // Disconnects "ethereum" or "tron": chainDisconnected(chain) once it is
    // forgotten, failed() when that failed.
    Q_INVOKABLE void disconnect(const QString &chain);

    // Removes the Ethereum and Tron accounts, then the Everscale/Venom
    // wallet. Every step runs; removalFinished() lists the steps that failed,
    // and so does the run's WalletRemoval, which is returned. A call while
    // one runs, or without an account, does nothing and returns null.
    Q_INVOKABLE quelt::wallet::WalletRemoval *removeWallet();

signals:
    void changed();
    void removingChanged();
    void exportedWordsChanged();
    void seedExported();
    void invalidPassword();
    void connecting(const QString &chain);
    void addFinished(bool ok);
    void chainDisconnected(const QString &chain);
    void removalFinished(const QStringList &failedSteps);
    // An operation failed for a reason the user cannot act on.
    void failed();

private:
    ChainLink *link(const QString &chain);

    Sources m_sources;
    std::shared_ptr<WalletRemoval> m_removal;
    QStringList m_words;
};

} // namespace quelt::wallet
