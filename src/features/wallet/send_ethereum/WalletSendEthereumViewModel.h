#pragma once

#include "WalletSendEthereumBLoC.h"
#include "WalletSendResultEthereum.h"

#include <Clock.h>
#include <WalletSendSession.h>

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quelt {
class EthereumAccountProvider;
}

namespace quelt::sendeth {

// The send page's view of the Ethereum flow: which screen the flow's state
// calls for, the form's coin and available amount, the token rows, the
// details texts, and the result session. The opener keeps the model until
// its session is released: a transfer confirmed before the popup closed
// still finishes and reaches the opener (`finished`) exactly once; while
// the popup is there the success screen shows for 500 ms first.
class WalletSendEthereumViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the send page's opener")
    Q_PROPERTY(QString screen READ screen NOTIFY stateChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString ownAddress READ ownAddress CONSTANT)
    Q_PROPERTY(QString destinationAddress READ destinationAddress CONSTANT)
    // The form.
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(QString amount READ amount NOTIFY stateChanged)
    Q_PROPERTY(QString comment READ comment NOTIFY stateChanged)
    Q_PROPERTY(QString formError READ formError NOTIFY stateChanged)
    Q_PROPERTY(QString coinSymbol READ coinSymbol NOTIFY stateChanged)
    Q_PROPERTY(QString coinName READ coinName NOTIFY stateChanged)
    Q_PROPERTY(QString coinIconUrl READ coinIconUrl NOTIFY stateChanged)
    Q_PROPERTY(int coinDecimals READ coinDecimals NOTIFY stateChanged)
    // The coin's balance in its smallest units as decimal digits.
    Q_PROPERTY(QString maxValue READ maxValue NOTIFY availableChanged)
    Q_PROPERTY(QString availableText READ availableText NOTIFY availableChanged)
    // The token list.
    Q_PROPERTY(QVariantList tokenRows READ tokenRows NOTIFY availableChanged)
    // The details.
    Q_PROPERTY(QString detailsAmount READ detailsAmount NOTIFY stateChanged)
    Q_PROPERTY(QString detailsGasPrice READ detailsGasPrice NOTIFY stateChanged)
    Q_PROPERTY(QString detailsFee READ detailsFee NOTIFY stateChanged)
    Q_PROPERTY(QString detailsComment READ detailsComment NOTIFY stateChanged)
    Q_PROPERTY(bool insufficientFunds READ insufficientFunds NOTIFY stateChanged)
    // The error of a failed confirmation: "" for none, the SendErrorKind name
    // of the flow's own failures, else the failure in words.
    Q_PROPERTY(QString detailsError READ detailsError NOTIFY stateChanged)
    Q_PROPERTY(QString stateText READ stateText NOTIFY stateChanged)
    Q_PROPERTY(quelt::WalletSendSession *session READ session CONSTANT FINAL)

public:
    struct Page {
        QString ownAddress;         // EIP-55
        QString destinationAddress;
        QString recipientName;      // the title without a display name
        QString recipientDisplayName;
        QString assetsBase;         // the token-logo base for Ethereum
    };

    WalletSendEthereumViewModel(std::shared_ptr<IWalletSendEthereumRepository> repository,
                                EthereumAccountProvider *account, Page page, QObject *parent = nullptr,
                                Clock &clock = Clock::system());
    ~WalletSendEthereumViewModel() override;

    WalletSendEthereumBLoC &bloc() { return *m_bloc; }
    WalletSendSession *session() const { return m_session; }

    QString screen() const;
    QString title() const;
    QString ownAddress() const { return m_page.ownAddress; }
    QString destinationAddress() const { return m_page.destinationAddress; }
    bool loading() const;
    QString amount() const;
    QString comment() const;
    QString formError() const;
    QString coinSymbol() const;
    QString coinName() const;
    QString coinIconUrl() const;
    int coinDecimals() const;
    QString maxValue() const;
    QString availableText() const;
    QVariantList tokenRows() const;
    QString detailsAmount() const;
    QString detailsGasPrice() const;
    QString detailsFee() const;
    QString detailsComment() const;
    bool insufficientFunds() const;
    QString detailsError() const;
    QString stateText() const { return m_bloc->stateText(); }

    Q_INVOKABLE void send(const QString &amount, const QString &comment);
    Q_INVOKABLE void selectCoin(const QString &amount, const QString &comment);
    // -1 for ether, else the row of the provider's token.
    Q_INVOKABLE void chooseToken(int index);
    Q_INVOKABLE void backFromSelect();
    Q_INVOKABLE void confirm(const QString &password);
    Q_INVOKABLE void cancelConfirm();

signals:
    void stateChanged();
    void availableChanged();
    // The transfer message for the opener: "text", "tokenImageUrl",
    // "transaction", "amount", "symbol", "comment". The session's
    // `finished`, as a map.
    void finished(const QVariantMap &result);

private:
    std::optional<EthereumSendToken> currentToken() const;
    chains::UInt256 balanceOf(const std::optional<EthereumSendToken> &token) const;
    void onState();

    std::shared_ptr<IWalletSendEthereumRepository> m_repository;
    QPointer<EthereumAccountProvider> m_account;
    Page m_page;
    std::unique_ptr<WalletSendEthereumBLoC> m_bloc;
    QPointer<WalletSendSession> m_session;
};

} // namespace quelt::sendeth
