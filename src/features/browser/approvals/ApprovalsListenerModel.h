#pragma once

// The view model behind ApprovalsListenerWidget: it owns the approvals
// listener and is its presenter, so the widget shows the one sheet that is
// open (its kind, title, rows and buttons) and hands the user's answer
// back. The send sheet's signing keys and fees come from the transfer
// preparation of the wallet layer: the fees are worked out for the key
// selected to sign, again whenever that key changes.

#include "ApprovalsListener.h"

#include <transfer/WalletPrepareTransferCubit.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace quelt::kestrom {
class TonWalletSendBloc;
}

namespace quelt::browser {

// The figures of the send sheet's fee block.
struct SendFees {
    // Texts ready to show; none while they are being worked out.
    std::optional<QString> fees;
    std::optional<QString> queltFee;
    // The failure, when there is one.
    QString error;
    // The message would not go through: the balance does not cover it, or
    // the executor aborted the run.
    bool blocksSubmit = false;
};

// The sender's keys as the transfer preparation knows them: the key that
// signs, and the keys of this keystore among the wallet's custodians.
using SenderKeys = kestrom::TransferSigningKeys;

class ApprovalsListenerModel : public QObject, public IApprovalSheets {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString sheet READ sheet NOTIFY sheetChanged)
    Q_PROPERTY(QString title READ title NOTIFY sheetChanged)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY sheetChanged)
    Q_PROPERTY(bool hasAccount READ hasAccount NOTIFY sheetChanged)
    Q_PROPERTY(bool feesShown READ feesShown NOTIFY sheetChanged)
    Q_PROPERTY(bool feesPending READ feesPending NOTIFY feesChanged)
    Q_PROPERTY(QString feesText READ feesText NOTIFY feesChanged)
    Q_PROPERTY(QString queltFeeText READ queltFeeText NOTIFY feesChanged)
    Q_PROPERTY(QString feeError READ feeError NOTIFY feesChanged)
    Q_PROPERTY(bool submitEnabled READ submitEnabled NOTIFY feesChanged)
    Q_PROPERTY(bool authenticating READ authenticating NOTIFY authenticatingChanged)

public:
    // What the listener and the sheets read of the wallet layer.
    struct Wiring {
        ApprovalsListener::Sources sources;
        // Follows the sender's keys for a send sheet: `update` is called with
        // them each time they change, and with none while they are not known
        // (the sender is none of the user's accounts, or its wallet failed),
        // while the returned object lives.
        std::function<std::shared_ptr<void>(walletcore::Address sender,
                                            std::function<void(std::optional<SenderKeys>)> update)>
            custodians;
        // Starts the fee calculation of a send sheet; `update` is called with
        // each new state while the returned object lives.
        std::function<std::shared_ptr<void>(SendMessageSheetInput input, std::function<void(SendFees)> update)> fees;
        // Asks the wallet password (or biometry) over the given view.
        std::function<QCoro::Task<std::optional<QString>>(QQuickItem *context)> authenticate;
        // An amount of the native coin (minor units) as it is shown.
        std::function<QString(const walletcore::BigInt &)> amountText;
        // The token count of a swap back in the currency of the token its
        // callback address belongs to, as it is shown.
        std::function<QCoro::Task<QString>(walletcore::BigInt tokens, walletcore::Address callbackAddress)> tokensText;
    };
    // The wiring used by start(); the wallet layer's when none is set.
    static void setWiringFactory(std::function<std::optional<Wiring>()> factory);
    // The wallet authentication of the wallet layer's wiring, installed by
    // the application's start-up (the wallet screens are a feature of their
    // own); without one, Submit asks nothing and the sheet stays open.
    using Authenticator = std::function<QCoro::Task<std::optional<QString>>(QQuickItem *context)>;
    static void setAuthenticator(Authenticator authenticator);
    static QCoro::Task<std::optional<QString>> authenticate(QQuickItem *context);

    explicit ApprovalsListenerModel(QObject *parent = nullptr);
    ~ApprovalsListenerModel() override;

    // Starts listening (once); false when the wallet layer is not there.
    Q_INVOKABLE bool start();
    // Allow / Submit: the grant and token sheets answer at once, the
    // password and send sheets after the wallet authentication over
    // `context`.
    Q_INVOKABLE void submit(QQuickItem *context);
    // Reject, the close button, a click outside.
    Q_INVOKABLE void dismiss();

    QString sheet() const { return m_sheet; }
    QString title() const { return m_title; }
    QVariantList rows() const { return m_rows; }
    bool hasAccount() const { return m_hasAccount; }
    bool feesShown() const { return m_custodian.has_value() && m_sheet == QLatin1String("send"); }
    bool feesPending() const { return !m_fees.fees && m_fees.error.isEmpty(); }
    QString feesText() const { return m_fees.fees.value_or(QString()); }
    QString queltFeeText() const { return m_fees.queltFee.value_or(QString()); }
    QString feeError() const { return m_fees.error; }
    bool submitEnabled() const;
    bool authenticating() const { return m_authenticating; }

    // IApprovalSheets
    QCoro::Task<bool> showGrantPermissions(QString origin, QList<kestrom::Permission> permissions,
                                           std::optional<KeyAccount> account) override;
    QCoro::Task<bool> showAddTip3Token(QString origin, walletcore::Address account,
                                       kestrom::TokenContractAsset details) override;
    QCoro::Task<std::optional<QString>> showAskPassword(QString title, QList<SheetRow> rows) override;
    QCoro::Task<std::optional<std::pair<walletcore::PublicKey, QString>>>
    showSendMessage(SendMessageSheetInput input) override;
    QCoro::Task<void> showAddNetwork() override;
    QCoro::Task<void> showChangeNetwork() override;

signals:
    void sheetChanged();
    void feesChanged();
    void authenticatingChanged();

private:
    // The open sheet's answer: a password or an approval text; none when
    // dismissed.
    QCoro::Task<std::optional<QString>> open(QString sheet, QString title, QList<SheetRow> rows);
    void close(std::optional<QString> answer);
    QCoro::Task<void> authenticateAndClose(QPointer<QQuickItem> context);
    // Adds a swap back's rows to the send sheet `serial` once its token
    // amount is worked out, if that sheet is still shown.
    QCoro::Task<void> addSwapBackRows(quint64 serial, SendMessageSheetInput input);
    // The send sheet's keys changed: its rows follow, and its fees are
    // worked out again for a newly selected key.
    void applySenderKeys(std::optional<SenderKeys> keys);
    void showSendRows();

    std::optional<Wiring> m_wiring;
    std::unique_ptr<ApprovalsListener> m_listener;
    QString m_sheet;
    QString m_title;
    QVariantList m_rows;
    // Counts the sheets opened, so late work finds whether its sheet is
    // still the one shown.
    quint64 m_serial = 0;
    bool m_hasAccount = false;
    bool m_needsPassword = false;
    bool m_authenticating = false;
    std::optional<walletcore::PublicKey> m_custodian;
    std::optional<std::vector<walletcore::PublicKey>> m_localCustodians;
    // The key selected when the open sheet was answered.
    std::optional<walletcore::PublicKey> m_answeredCustodian;
    // The open send sheet's request, amount and swap back's token amount.
    std::optional<SendMessageSheetInput> m_sendInput;
    QString m_sendAmount;
    std::optional<QString> m_swapBackTokens;
    std::shared_ptr<void> m_keysLookup;
    SendFees m_fees;
    std::shared_ptr<void> m_feeCalculation;
    std::optional<kestrom::Completer<std::optional<QString>>> m_answer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The send sheet's rows above its fee block and the payload rows below it.
QList<SheetRow> sendSheetRows(const SendMessageSheetInput &input,
                              const std::optional<std::vector<walletcore::PublicKey>> &custodians,
                              const QString &amountText);
// A swap back has rows only once its token amount is known (`tokensText`).
QList<SheetRow> payloadRows(const SendMessageSheetInput &input, const std::optional<QString> &tokensText = {});

} // namespace quelt::browser
