#pragma once

#include "AppLinks.h"
#include "TonConnectConnect.h"
#include "TonConnectService.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace quelt::browser {

namespace tc = kestrom::tonconnect;

// What the sheets need of the wallet layer: its link and request streams,
// the connect step, the current account and the wallet's own transfer.
struct TonConnectWalletPorts {
    ValueStream<tc::AppLinksData> *links = nullptr;
    ValueStream<std::optional<tc::TonConnectUiEvent>> *requests = nullptr;
    std::function<QCoro::Task<tc::ConnectPreparation>(tc::ConnectQuery)> prepare;
    std::function<QCoro::Task<void>(tc::ConnectPrompt, tc::ConnectAccount)> allow;
    std::function<QCoro::Task<void>(tc::ConnectPrompt)> reject;
    // Tells the dApp the wallet cannot connect.
    std::function<QCoro::Task<void>(tc::ConnectPrompt, tc::ConnectUnavailable)> refuse;
    // The account a connection would name, or why there is none.
    std::function<QCoro::Task<tc::ConnectAccountLookup>()> account;
    // Builds the wallet's transfer of the payload's messages from the
    // connection's wallet, signs it with the password and sends it; throws
    // for a wrong password or a failed send.
    std::function<QCoro::Task<tc::SignedMessage>(tc::TonAppConnectionRemote, tc::TransactionPayload, QString)>
        signAndSend;
    // The network-corrected clock.
    std::function<QDateTime()> now;
    // Opens a page a link carried in the program's browser.
    std::function<void(QUrl)> openPage;
};

// The one listener of TON Connect's links and requests in the signed-in
// scope, and the view model of its sheets: one sheet at a time, the others
// wait their turn in arrival order.
//  - a connect link: the dApp's name and icon from its manifest, the host
//    the manifest came from, and the account; Allow or Reject;
//  - a transaction: each message (address, amount, payload and state init
//    present), the network and the time limit, checked again at approval;
//    the password signs and sends the wallet's own transfer;
//  - a connect link the wallet cannot serve (not on a TON network, no TON
//    wallet): the reason in words, closed by the user; the dApp has already
//    been told;
//  - a sign-data request: declined, the only answer the wallet gives;
//  - a refused request: a short notice.
// A link's return strategy opens nothing here. UI thread.
class TonConnectSheets final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the signed-in scope")
    Q_PROPERTY(QString sheet READ sheet NOTIFY changed FINAL)
    Q_PROPERTY(QString dappName READ dappName NOTIFY changed FINAL)
    Q_PROPERTY(QString dappHost READ dappHost NOTIFY changed FINAL)
    Q_PROPERTY(QString iconUrl READ iconUrl NOTIFY changed FINAL)
    // The icon as the view loads it ("" for an address that is not https).
    Q_PROPERTY(QString iconSource READ iconSource NOTIFY changed FINAL)
    Q_PROPERTY(QString account READ account NOTIFY changed FINAL)
    Q_PROPERTY(QString network READ network NOTIFY changed FINAL)
    Q_PROPERTY(QString validUntil READ validUntil NOTIFY changed FINAL)
    Q_PROPERTY(QVariantList messages READ messages NOTIFY changed FINAL)
    Q_PROPERTY(bool busy READ busy NOTIFY changed FINAL)
    Q_PROPERTY(QString error READ error NOTIFY changed FINAL)
    Q_PROPERTY(int waiting READ waiting NOTIFY changed FINAL)
    // The "unavailable" sheet's reason, in words.
    Q_PROPERTY(QString reason READ reason NOTIFY changed FINAL)

public:
    // The most messages any wallet kind takes in one transfer; the wallet's
    // own limit is applied when it builds the transfer.
    static constexpr qsizetype kMaxMessages = 255;
    struct Idle {};
    struct Connect {
        tc::ConnectPrompt prompt;
        tc::ConnectAccount account;
    };
    struct Transaction {
        tc::TonConnectSendTransactionUiEvent request;
    };
    struct SignData {
        tc::TonConnectSignDataUiEvent request;
    };
    struct Unavailable {
        tc::ConnectPrompt prompt;
        tc::ConnectUnavailable why;
    };
    using Sheet = std::variant<Idle, Connect, Transaction, SignData, Unavailable>;

    explicit TonConnectSheets(TonConnectWalletPorts ports, QObject *parent = nullptr);
    ~TonConnectSheets() override;

    QString sheet() const;
    QString dappName() const;
    QString dappHost() const;
    QString iconUrl() const;
    QString iconSource() const;
    QString account() const;
    QString network() const;
    QString validUntil() const;
    QVariantList messages() const;
    bool busy() const { return m_busy; }
    QString error() const { return m_error; }
    int waiting() const { return int(m_queue.size()); }
    QString reason() const;
    const Sheet &current() const { return m_sheet; }

    // Connect sheet.
    Q_INVOKABLE void allow();
    // Connect, transaction and sign-data sheets: the dApp hears "declined";
    // the unavailable sheet closes.
    Q_INVOKABLE void reject();
    // Transaction sheet.
    Q_INVOKABLE void approve(const QString &password);

    // The text a refused request shows for the service's key.
    static QString noticeFor(const QString &key);
    // A TON amount in nano-units as the user reads it ("5 TON").
    static QString tonAmountText(const QString &nano);

signals:
    void changed();
    // A short message for the snack bar.
    void notice(const QString &text);
    // A transaction went out; the dApp has the signed message.
    void sent();

private:
    void onLink(const tc::AppLinksData &link);
    void onRequest(const std::optional<tc::TonConnectUiEvent> &event);
    void enqueue(Sheet sheet);
    void next();
    void setBusy(bool busy, QString error = {});
    static QCoro::Task<void> openConnect(QPointer<TonConnectSheets> self, tc::ConnectQuery query);
    static QCoro::Task<void> runAllow(QPointer<TonConnectSheets> self, Connect connect);
    static QCoro::Task<void> runReject(QPointer<TonConnectSheets> self, Connect connect);
    static QCoro::Task<void> runApprove(QPointer<TonConnectSheets> self, Transaction transaction, QString password);

    TonConnectWalletPorts m_ports;
    Sheet m_sheet;
    std::vector<Sheet> m_queue;
    bool m_busy = false;
    QString m_error;
};

} // namespace quelt::browser
