#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace quelt::orvane {

class OrvaneService;

// The address sheet of the participant quest: the typed address or the
// wallet's, checked as typed, sent once at a time.
//
// The wallet's address is sent only while the field still shows what the
// fill put there: once the user edits the field afterwards, the field's text
// is what goes out.
class OrvaneConnectWalletModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool isSubmitting READ isSubmitting NOTIFY stateChanged)
    Q_PROPERTY(bool isValid READ isValid NOTIFY stateChanged)
    Q_PROPERTY(bool useWalletAddress READ useWalletAddress NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(QString fieldText READ fieldText NOTIFY fieldTextChanged)
public:
    static inline const QString kInvalidAddressText =
        QStringLiteral("Something went wrong. Please check that the address you provided is correct.");

    struct Services {
        std::shared_ptr<OrvaneService> service;
        // The main wallet address of the selected wallet account, read once.
        std::optional<QString> walletAddress;
        // The localized retry text.
        QString retryText;
    };

    explicit OrvaneConnectWalletModel(QObject *parent = nullptr);
    OrvaneConnectWalletModel(Services services, QObject *parent = nullptr);
    ~OrvaneConnectWalletModel() override;

    void classBegin() override {}
    void componentComplete() override;

    bool isSubmitting() const { return m_submitting; }
    bool isValid() const { return m_valid; }
    bool useWalletAddress() const { return m_useWallet; }
    QString error() const { return m_error; }
    QString fieldText() const { return m_text; }
    bool hasWalletAddress() const { return m_services.walletAddress && !m_services.walletAddress->isEmpty(); }

    // The user changed the field's text.
    Q_INVOKABLE void edit(const QString &text);
    // The field's clear button.
    Q_INVOKABLE void clear();
    // "Fill from wallet".
    Q_INVOKABLE void fillFromWallet();
    Q_INVOKABLE void submit();
    Q_INVOKABLE void dispose();

    // What a submission now would send.
    QString addressToSend() const;

signals:
    void stateChanged();
    void fieldTextChanged();
    // The fill took the focus away from the field.
    void fieldFocusDropped();
    // The server took the address: the sheet closes.
    void closeRequested();

private:
    void validate();
    bool walletModeActive() const;
    static QCoro::Task<> send(QPointer<OrvaneConnectWalletModel> self, std::shared_ptr<OrvaneService> service,
                              QString address, QString retryText);

    Services m_services;
    QString m_text;
    bool m_submitting = false;
    bool m_valid = false;
    bool m_useWallet = false;
    bool m_editedAfterFill = false;
    QString m_error;
    bool m_disposed = false;
};

// A room sheet's one action: home, then the room, once.
class OrvaneJoinRoomModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString link READ link WRITE setLink NOTIFY linkChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY busyChanged)
public:
    explicit OrvaneJoinRoomModel(QObject *parent = nullptr);
    OrvaneJoinRoomModel(std::function<void(QString)> launch, QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;

    QString link() const { return m_link; }
    void setLink(const QString &link);
    bool isBusy() const { return m_busy; }

    Q_INVOKABLE void submit();

signals:
    void linkChanged();
    void busyChanged();
    void goHomeRequested();

private:
    std::function<void(QString)> m_launch;
    QString m_link;
    bool m_busy = false;
};

} // namespace quelt::orvane
