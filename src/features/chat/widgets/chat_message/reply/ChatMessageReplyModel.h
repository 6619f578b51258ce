#pragma once

#include "MatrixEvent.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>

#include <memory>

namespace quelt {

class ChatMessagesListModel;

// The quoted message of one reply preview. The quoted event is looked up in
// the list's loaded items first (so an edit shows its newest text), then on
// the homeserver through the list's event source with its newest edit by
// the same sender. While the lookup runs, and when it finds nothing, the
// preview shows "..." from the replying message's sender.
class ChatMessageReplyModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quelt::ChatMessagesListModel *listModel READ listModel WRITE setListModel NOTIFY inputsChanged)
    Q_PROPERTY(QString replyEventId READ replyEventId WRITE setReplyEventId NOTIFY inputsChanged)
    Q_PROPERTY(QString replyingSenderId READ replyingSenderId WRITE setReplyingSenderId NOTIFY inputsChanged)
    Q_PROPERTY(QString roomId READ roomId WRITE setRoomId NOTIFY inputsChanged)
    // The quoted message was found (false: the placeholder is shown).
    Q_PROPERTY(bool found READ found NOTIFY shownChanged)
    Q_PROPERTY(QString senderId READ senderId NOTIFY shownChanged)
    Q_PROPERTY(QString senderName READ senderName NOTIFY shownChanged)
    // A 64 by 64 thumbnail of the sender's avatar; empty without one.
    Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY shownChanged)
    // No avatar when the user quotes his own message.
    Q_PROPERTY(bool showAvatar READ showAvatar NOTIFY shownChanged)
    Q_PROPERTY(QString text READ text NOTIFY shownChanged)
    Q_PROPERTY(bool hasAttachment READ hasAttachment NOTIFY shownChanged)
    Q_PROPERTY(bool isImage READ isImage NOTIFY shownChanged)
    // A small thumbnail of a quoted unencrypted image (its own address, else
    // its thumbnail's); empty otherwise, and the view shows the image mark.
    Q_PROPERTY(QString thumbnailUrl READ thumbnailUrl NOTIFY shownChanged)
    // The quoted event's content, for its attachment's thumbnail.
    Q_PROPERTY(QVariantMap content READ content NOTIFY shownChanged)
    // A quoted encrypted image as the attachment views take an event
    // ({eventId, roomId, sender, content}), so that its thumbnail is
    // fetched and decrypted where every attachment's is; empty otherwise.
    Q_PROPERTY(QVariantMap encryptedImageEvent READ encryptedImageEvent NOTIFY shownChanged)
public:
    explicit ChatMessageReplyModel(QObject *parent = nullptr);
    ~ChatMessageReplyModel() override;

    ChatMessagesListModel *listModel() const { return m_listModel; }
    void setListModel(ChatMessagesListModel *model);
    QString replyEventId() const { return m_replyEventId; }
    void setReplyEventId(const QString &id);
    QString replyingSenderId() const { return m_replyingSenderId; }
    void setReplyingSenderId(const QString &id);
    QString roomId() const { return m_roomId; }
    void setRoomId(const QString &id);

    bool found() const { return m_found; }
    QString senderId() const { return m_shown.sender; }
    QString senderName() const;
    QString avatarUrl() const;
    bool showAvatar() const;
    QString text() const;
    bool hasAttachment() const;
    bool isImage() const;
    QString thumbnailUrl() const;
    QVariantMap content() const { return m_shown.content.toVariantMap(); }
    QVariantMap encryptedImageEvent() const;

signals:
    void inputsChanged();
    void shownChanged();

private:
    void lookUp();
    void show(const matrix::MatrixEvent &event, bool found);
    static QCoro::Task<> fetch(QPointer<ChatMessageReplyModel> self, std::shared_ptr<int> generation, int mine,
                               QString roomId, QString eventId);

    QPointer<ChatMessagesListModel> m_listModel;
    QMetaObject::Connection m_itemsConnection;
    QMetaObject::Connection m_rolesConnection;
    QString m_replyEventId;
    QString m_replyingSenderId;
    QString m_roomId;
    matrix::MatrixEvent m_shown;
    bool m_found = false;
    // Answers of older lookups are dropped.
    std::shared_ptr<int> m_generation = std::make_shared<int>(0);
};

} // namespace quelt
