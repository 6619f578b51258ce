#pragma once

#include "ForwardScreenModel.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QPointer>

#include <memory>

namespace quelt {
class Clock;
class Debounce;
} // namespace quelt

namespace quelt::chat {

// The view model of "Send to": the chats as rows (the shown ones after the
// search), the selection mode with its ticks, and the forwards. A click on a
// row forwards at once and opens the chat; in the selection mode it ticks
// the row, and `forwardToAll` sends to every ticked row with a comment.
class ForwardScreenWidgetModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged FINAL)
    Q_PROPERTY(bool hasEvent READ hasEvent NOTIFY loadingChanged FINAL)
    Q_PROPERTY(bool editMode READ editMode NOTIFY editModeChanged FINAL)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectedCountChanged FINAL)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged FINAL)
    Q_PROPERTY(QString notKeptText READ notKeptText NOTIFY notKeptTextChanged FINAL)

public:
    enum Role { RoomIdRole = Qt::UserRole + 1, NameRole, AvatarUrlRole, IsSavedMessagesRole, IsCheckedRole };

    // The search waits this long after the last change of the text.
    static constexpr std::chrono::milliseconds kSearchDelay{300};

    ForwardScreenWidgetModel(ForwardScreenModel::Services services, Clock &clock, QObject *parent = nullptr);
    ~ForwardScreenWidgetModel() override;

    // The message to forward. A forward asked for before it is set waits for
    // it (the model is busy meanwhile) and goes once it is.
    void setEvent(matrix::MatrixEvent event);
    // The message to forward could not be found: a waiting forward ends
    // unsent, as one whose attachment cannot be had.
    void eventMissing();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool loading() const { return !m_loaded; }
    bool hasEvent() const { return m_event.has_value(); }
    const std::optional<matrix::MatrixEvent> &event() const { return m_event; }
    bool editMode() const { return m_editMode; }
    int selectedCount() const { return m_selectedCount; }
    bool busy() const { return m_busy; }
    // Why the last forward, or a part of it, was not sent (the disk has no
    // room to keep it until it is sent); empty otherwise.
    const QString &notKeptText() const { return m_notKeptText; }
    const QList<ForwardContactModel> &contacts() const { return m_contacts; }
    const QList<ForwardContactModel> &shown() const { return m_shown; }

    // The search field changed; the rows follow after the delay.
    Q_INVOKABLE void search(const QString &text);
    Q_INVOKABLE void clickContact(const QString &roomId);
    // Switches the selection mode; switching it off clears every tick.
    Q_INVOKABLE void toggleEditMode();
    // Sends the message to every ticked row (shown or not), the comment
    // after it (before it for a text), then names the chats and closes.
    Q_INVOKABLE void forwardToAll(const QString &comment);
    // The same with a formatted comment: its plain text and its HTML form.
    void forwardToAll(const QString &comment, const std::optional<QString> &commentHtml);
    // The popup closes: the selection mode ends with it.
    Q_INVOKABLE void closed();

    // The chat names a snack bar lists ("Saved Messages" for saved messages).
    static QString chatName(const ChatItemRoomModel &item);

signals:
    void loadingChanged();
    void editModeChanged();
    void selectedCountChanged();
    void busyChanged();
    void notKeptTextChanged();
    // The forward to the named chats was queued; `failed` names the chats
    // whose forward could not be made (an attachment that cannot be had).
    void forwarded(const QStringList &names, const QStringList &failed);

private:
    void loadContacts();
    void publish(QList<ForwardContactModel> rows);
    void setBusy(bool busy);
    void setNotKeptText(const QString &text);
    // Clears the ticks of the chats the forward went to.
    void untick(const QList<ChatItemRoomModel> &rows);
    static QCoro::Task<> forwardOne(QPointer<ForwardScreenWidgetModel> self, std::shared_ptr<ForwardScreenModel> model,
                                    ChatItemRoomModel row, matrix::MatrixEvent event);
    static QCoro::Task<> forwardMany(QPointer<ForwardScreenWidgetModel> self,
                                     std::shared_ptr<ForwardScreenModel> model, QList<ChatItemRoomModel> rows,
                                     matrix::MatrixEvent event, std::optional<QString> comment,
                                     std::optional<QString> commentHtml);

    std::shared_ptr<ForwardScreenModel> m_model;
    std::unique_ptr<Debounce> m_debounce;
    std::optional<matrix::MatrixEvent> m_event;
    // A forward asked for before the message was found: to one chat (a
    // click), or to the ticked chats with the comment.
    struct Waiting {
        QList<ChatItemRoomModel> rows;
        bool one = false;
        std::optional<QString> comment;
        std::optional<QString> commentHtml;
    };
    std::optional<Waiting> m_waiting;
    QList<ForwardContactModel> m_contacts;
    QList<ForwardContactModel> m_shown;
    bool m_loaded = false;
    bool m_editMode = false;
    bool m_busy = false;
    QString m_notKeptText;
    int m_selectedCount = 0;
};

} // namespace quelt::chat
