#pragma once

#include "WalletEntryEvents.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace quelt::wallet {

// The view side of the import or the create flow: which step the popup shows
// and what the steps send back. The flow's business logic sets the step
// (`showStep`) and receives the steps' events through the sink it installs.
//
// Steps: "seed", "password" (with `checking` while the password is checked,
// `invalidPassword` and `limitExceeded` after a refusal), and the steps the
// flow draws itself ("biometry" with `useFaceBiometry`, "process", "notice"
// with `everAccounts`, "error" with `error` and, for what the wallet core
// does not support, `errorDetail`); `finished` closes the popup.
class WalletEntryFlow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the flow that drives it")
    Q_PROPERTY(QString step READ step NOTIFY stepChanged)
    Q_PROPERTY(QStringList seed READ seed NOTIFY stepChanged)
    Q_PROPERTY(bool checking READ checking NOTIFY stepChanged)
    Q_PROPERTY(bool invalidPassword READ invalidPassword NOTIFY stepChanged)
    Q_PROPERTY(bool limitExceeded READ limitExceeded NOTIFY stepChanged)
    Q_PROPERTY(bool useFaceBiometry READ useFaceBiometry NOTIFY stepChanged)
    Q_PROPERTY(bool everAccounts READ everAccounts NOTIFY stepChanged)
    Q_PROPERTY(QString error READ error NOTIFY stepChanged)
    Q_PROPERTY(QString errorDetail READ errorDetail NOTIFY stepChanged)
public:
    enum class Kind { add, create };

    struct Step {
        QString name = QStringLiteral("seed");
        // The words the password step submits with the password.
        QStringList seed;
        bool checking = false;
        bool invalidPassword = false;
        bool limitExceeded = false;
        // The biometry offer: face rather than fingerprint.
        bool useFaceBiometry = false;
        // The notice: one of the other accounts is an Ever Wallet.
        bool everAccounts = false;
        // The error step: what failed ("passwordCheckLimitExceeded",
        // "invalidSeed", "walletNotConnected", "matrixCredentialsNotSet",
        // "notSupported", "unknown").
        QString error = QString();
        // With "notSupported": the wallet core's text naming what it does
        // not support.
        QString errorDetail = QString();
    };

    using AddSink = std::function<void(const WalletAddEvent &)>;
    using CreateSink = std::function<void(const WalletCreateEvent &)>;

    WalletEntryFlow(AddSink sink, QObject *parent = nullptr);
    WalletEntryFlow(CreateSink sink, QObject *parent = nullptr);
    ~WalletEntryFlow() override;

    Kind kind() const { return m_kind; }
    QString step() const { return m_step.name; }
    QStringList seed() const { return m_step.seed; }
    bool checking() const { return m_step.checking; }
    bool invalidPassword() const { return m_step.invalidPassword; }
    bool limitExceeded() const { return m_step.limitExceeded; }
    bool useFaceBiometry() const { return m_step.useFaceBiometry; }
    bool everAccounts() const { return m_step.everAccounts; }
    QString error() const { return m_step.error; }
    QString errorDetail() const { return m_step.errorDetail; }

    void showStep(Step step);
    // The flow succeeded: the popup closes.
    void finish();

    Q_INVOKABLE void submitSeed(const QStringList &seed);
    Q_INVOKABLE void submitPassword(const QStringList &seed, const QString &password);
    // The biometry offer's "Enable" (true) or "Not now" (false).
    Q_INVOKABLE void enableBiometry(bool enable);
    // The notice's "Continue" (import only).
    Q_INVOKABLE void continueMultiWallet();
    // The popup closed: words and passwords held here go.
    Q_INVOKABLE void forget();

signals:
    void stepChanged();
    void finished();
    // The popup closed or the flow finished: nothing more comes from its steps.
    void forgotten();

private:
    Kind m_kind;
    AddSink m_addSink;
    CreateSink m_createSink;
    Step m_step;
};

} // namespace quelt::wallet
