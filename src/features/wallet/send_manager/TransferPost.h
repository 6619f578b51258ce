#pragma once

#include "OutgoingMessage.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quelt::matrix {
class MatrixClient;
}

namespace quelt::sendmanager {

// One room event that reports a transfer already made: the transfer
// message or the donation. The transfer is never repeated; only its report
// is. A failed post stays here with its content and its transaction id, so
// a retry posts the very same event (the server keeps one event per
// transaction id should the first attempt have arrived after all).
class TransferPost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the send manager")
    // "posting", "posted" or "failed".
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString eventId READ eventId NOTIFY stateChanged)

public:
    TransferPost(matrix::MatrixClient *client, QString roomId, QString type, QJsonObject content,
                 matrix::MessageRelations relations, QObject *parent = nullptr);

    QString state() const { return m_state; }
    QString eventId() const { return m_eventId; }
    QString roomId() const { return m_roomId; }
    QString type() const { return m_type; }
    const QJsonObject &content() const { return m_content; }
    QString transactionId() const { return m_transactionId; }

    // Posts (again, after a failure); true once the server took the event.
    // Ignored while a post runs or after it went through.
    QCoro::Task<bool> post();
    Q_INVOKABLE void retry();

signals:
    void stateChanged();
    void failed();
    void posted(const QString &eventId);

private:
    void setState(const QString &state);

    QPointer<matrix::MatrixClient> m_client;
    QString m_roomId;
    QString m_type;
    QJsonObject m_content;
    matrix::MessageRelations m_relations;
    QString m_transactionId;
    QString m_state = QStringLiteral("posting");
    QString m_eventId;
    bool m_running = false;
};

} // namespace quelt::sendmanager
