#pragma once

#include "ISynapseEverRepository.h"
#include "WalletSendManager.h"

#include <QCoroSignal>
#include <QObject>

namespace quelt::test {

// Opens the registry's answer when the test says so.
class Gate : public QObject {
    Q_OBJECT
signals:
    // A signal is not remembered: one emission resumes every lookup waiting at that moment, and a
    // lookup that starts later waits for the next one.
    void opened();
};

// The homeserver's wallet registry, answering the list a test gives; the
// answer can be held back until the gate opens.
class ScriptedRegistry final : public ISynapseEverRepository {
public:
    QList<UserWallet> wallets;
    // Not owned. Null means lookups answer at once.
    Gate *gate = nullptr;
    // Counts lookups as they start, so one still held at the gate is already included.
    int asked = 0;

    QCoro::Task<QList<UserWallet>> anyUserWallets(QString) override
    {
        ++asked;
        // Copied before the wait, so the answer is fixed at the time of asking. If a test swaps
        // wallets while a lookup is held, that lookup still returns the old list and only later
        // ones see the new.
        const QList<UserWallet> answer = wallets;
        if (gate)
            co_await qCoro(gate, &Gate::opened);
        co_return answer;
    }
    QCoro::Task<QList<UserWalletBlockchain>> currentServerBlockchains() override { co_return {}; }
    QCoro::Task<std::optional<QString>> serverHomePage() override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> getCurrentUserAddress(UserWalletBlockchain) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> getAnyUserWalletAddress(UserWalletBlockchain, QString) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<bool> setCurrentUserAddress(QString, QString, QString) override { co_return false; }
    QCoro::Task<bool> setCurrentUserEthereumWallet(UserWalletBlockchain, crypto::SecureBytes) override { co_return false; }
    QCoro::Task<bool> setCurrentUserTronWallet(crypto::SecureBytes) override { co_return false; }
    QCoro::Task<bool> deleteCurrentUserWallet(UserWalletBlockchain) override { co_return false; }
    QCoro::Task<QStringList> getDomainByUser(QString) override { co_return {}; }
    QCoro::Task<QList<matrix::Profile>> searchUserByDomain(QString) override { co_return {}; }
    QCoro::Task<> setSecrets(QString) override { co_return; }
    QCoro::Task<QString> getEncodedSeed() override { co_return {}; }
    QCoro::Task<QString> getEncodedMatrixCredentials(QString, QString) override { co_return {}; }
    QCoro::Task<> deleteSecrets() override { co_return; }
    QCoro::Task<QList<SynapseEverRecommendation>> recommendations() override { co_return {}; }
    QCoro::Task<QList<SynapseEverBot>> bots() override { co_return {}; }
};

// The manager's screens, recording what was shown and answering the page.
class RecordingScreens final : public sendmanager::IWalletSendScreens {
public:
    QStringList shown;
    // Holds the latest request only; a second open overwrites it. Empty means no page was opened,
    // which shown does not record.
    std::optional<sendmanager::WalletSendRequest> opened;
    // Left unset, open returns an empty optional, that is, no result from the page.
    std::optional<sendmanager::WalletSendResult> answer;
    // Borrowed pointers, never deleted here. Entry i belongs with entry i of failedOver, since
    // showPostFailed appends to both.
    QList<sendmanager::TransferPost *> failedPosts;
    // What the screens' window is; where each failed post was shown.
    QObject *window = nullptr;
    QList<QObject *> failedOver;

    QCoro::Task<std::optional<sendmanager::WalletSendResult>> open(QPointer<QObject>,
                                                                    sendmanager::WalletSendRequest request) override
    {
        opened = request;
        const std::optional<sendmanager::WalletSendResult> given = answer;
        co_return given;
    }
    void showSelfNoWallet(QObject *) override { shown << "selfNoWallet"; }
    // The name is joined on, so for "Bob" the entry reads "userNoWallet:Bob".
    void showUserNoWallet(QObject *, const QString &name) override { shown << "userNoWallet:" + name; }
    QObject *windowOf(QObject *) const override { return window; }
    void showPostFailed(QObject *context, sendmanager::TransferPost *post) override
    {
        shown << "postFailed";
        failedPosts << post;
        failedOver << context;
    }
};

} // namespace quelt::test
