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
// flow draws itself ("biometry", "process", "notice", "error"); `finished`
// closes the popup.
class WalletEntryFlow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the flow that drives it")
    Q_PROPERTY(QString step READ step NOTIFY stepChanged)
    Q_PROPERTY(QStringList seed READ seed NOTIFY stepChanged)
    Q_PROPERTY(bool checking READ checking NOTIFY stepChanged)
    Q_PROPERTY(bool invalidPassword READ invalidPassword NOTIFY stepChanged)
    Q_PROPERTY(bool limitExceeded READ limitExceeded NOTIFY stepChanged)
public:
    enum class Kind { add, create };

    struct Step {
        QString name = QStringLiteral("seed");
        // The words the password step submits with the password.
        QStringList seed;
        bool checking = false;
        bool invalidPassword = false;
        bool limitExceeded = false;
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

    void showStep(Step step);
    // The flow succeeded: the popup closes.
    void finish();

    Q_INVOKABLE void submitSeed(const QStringList &seed);
    Q_INVOKABLE void submitPassword(const QStringList &seed, const QString &password);
    // The popup closed: words and passwords held here go.
    Q_INVOKABLE void forget();

signals:
    void stepChanged();
    void finished();

private:
    Kind m_kind;
    AddSink m_addSink;
    CreateSink m_createSink;
    Step m_step;
};

} // namespace quelt::wallet
