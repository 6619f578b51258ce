#pragma once

#include "WalletSendSession.h"
#include "WalletSendTronBLoC.h"

#include <Clock.h>

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quelt {

class TronAccountProvider;

// What the Tron send page shows for the flow's state, and the user's actions
// turned into the flow's events. One per page; the opener makes it (and
// keeps it with the session until the session is released), so a transfer
// confirmed before the popup closed still reports its result.
//
// The result handed to the session is a map with "text" (the message's
// HTML), "tokenImageUrl", "transaction", "amount", "comment" and "symbol" ("TRX" for
// the coin): what the conversation posts.
class WalletSendTronPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the opener of the Tron send page")
    // "form", "select", "details", "process" or "success".
    Q_PROPERTY(QString screen READ screen NOTIFY changed FINAL)
    Q_PROPERTY(QString title READ title CONSTANT FINAL)
    Q_PROPERTY(QString ownAddress READ ownAddress CONSTANT FINAL)
    Q_PROPERTY(QString destinationAddress READ destinationAddress CONSTANT FINAL)
    Q_PROPERTY(WalletSendSession *session READ session CONSTANT FINAL)
    // The form.
    Q_PROPERTY(bool loading READ loading NOTIFY changed FINAL)
    Q_PROPERTY(QString amount READ amount NOTIFY changed FINAL)
    Q_PROPERTY(QString comment READ comment NOTIFY changed FINAL)
    Q_PROPERTY(QString errorLine READ errorLine NOTIFY changed FINAL)
    Q_PROPERTY(QString coinSymbol READ coinSymbol NOTIFY changed FINAL)
    Q_PROPERTY(QString coinName READ coinName NOTIFY changed FINAL)
    Q_PROPERTY(QString coinIconUrl READ coinIconUrl NOTIFY changed FINAL)
    Q_PROPERTY(int coinDecimals READ coinDecimals NOTIFY changed FINAL)
    Q_PROPERTY(QString maxValue READ maxValue NOTIFY balancesChanged FINAL)
    Q_PROPERTY(QString availableText READ availableText NOTIFY balancesChanged FINAL)
    // The token list: maps with "symbol", "balanceText", "selected",
    // "iconUrl" and "contract" ("" for TRX).
    Q_PROPERTY(QVariantList tokenRows READ tokenRows NOTIFY balancesChanged FINAL)
    // The details.
    Q_PROPERTY(QString detailsAmount READ detailsAmount NOTIFY changed FINAL)
    Q_PROPERTY(QString detailsFee READ detailsFee NOTIFY changed FINAL)
    Q_PROPERTY(QString detailsRecipient READ detailsRecipient NOTIFY changed FINAL)
    Q_PROPERTY(QString detailsComment READ detailsComment NOTIFY changed FINAL)
    Q_PROPERTY(QString detailsError READ detailsError NOTIFY changed FINAL)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY changed FINAL)

public:
    struct Params {
        QString ownAddress;         // Base58
        QString destinationAddress; // as the member registered it
        QString recipientName;      // the member's user id
        QString recipientDisplayName;
    };
    struct Links {
        QString explorerBase;
        QString trxLogoUrl;
        QList<WhiteListTronToken> knownTokens;
    };

    WalletSendTronPageModel(Params params, std::shared_ptr<IWalletSendTronRepository> repository,
                            TronAccountProvider *account, Links links, Clock &clock = Clock::system(),
                            QObject *parent = nullptr);
    ~WalletSendTronPageModel() override;

    WalletSendTronBLoC &bloc() { return *m_bloc; }

    QString screen() const;
    QString title() const;
    QString ownAddress() const { return m_params.ownAddress; }
    QString destinationAddress() const { return m_params.destinationAddress; }
    WalletSendSession *session() const { return m_session; }
    bool loading() const;
    QString amount() const;
    QString comment() const;
    QString errorLine() const;
    QString coinSymbol() const;
    QString coinName() const;
    QString coinIconUrl() const;
    int coinDecimals() const;
    QString maxValue() const;
    QString availableText() const;
    QVariantList tokenRows() const;
    QString detailsAmount() const;
    QString detailsFee() const;
    QString detailsRecipient() const;
    QString detailsComment() const;
    QString detailsError() const;
    bool canConfirm() const;

    // The form's actions (texts as typed).
    Q_INVOKABLE void send(const QString &amount, const QString &comment);
    Q_INVOKABLE void selectCoin(const QString &amount, const QString &comment);
    // The token list: a row ("" for TRX), or back without a choice.
    Q_INVOKABLE void chooseToken(const QString &contract);
    Q_INVOKABLE void leaveTokenList();
    // The details: confirmation with the wallet password, or back.
    Q_INVOKABLE void confirm(const QString &password);
    Q_INVOKABLE void cancelConfirm();

    // The message an error shows on the form and the details.
    static QString errorText(const WalletSendTronError &error);
    // Sun as TRX: at most six fraction digits, no trailing zeros.
    static QString trxText(qint64 sun);

signals:
    void changed();
    void balancesChanged();

private:
    void onState();
    std::optional<TronToken> currentToken() const;

    Params m_params;
    Links m_links;
    std::unique_ptr<WalletSendTronBLoC> m_bloc;
    QPointer<TronAccountProvider> m_account;
    QPointer<WalletSendSession> m_session;
    Clock &m_clock;
    // What the form showed last (the token list and the details keep it).
    std::optional<TronToken> m_token;
};

} // namespace quelt
