#pragma once

#include "ChatMessageItemRelations.h"
#include "ChatMessagesListModel.h"
#include "ChatMessagesListScroll.h"
#include "ChatMessagesListWidgetModel.h"
#include "MatrixClient.h"
#include "MessageRelationsCache.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>

namespace quelt {

// Joins the list's view model to the list view: published items go to the
// list model, the view's scroll position is the view model's, measured item
// heights go to its height table, and its states show in the view.
class ChatMessagesListBinding : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quelt::ChatMessagesListModel *listModel READ listModel CONSTANT)
    Q_PROPERTY(quelt::ChatMessagesListScroll *scroll READ scroll WRITE setScroll NOTIFY scrollChanged)
    Q_PROPERTY(bool hasItems READ hasItems NOTIFY stateChanged)
    Q_PROPERTY(bool allMessagesLoaded READ allMessagesLoaded NOTIFY stateChanged)
    Q_PROPERTY(QString loadState READ loadState NOTIFY stateChanged)
    Q_PROPERTY(bool showGoEnd READ showGoEnd NOTIFY stateChanged)
    // The newest item grows in once: its id while that is still to play.
    Q_PROPERTY(QString growInItemId READ growInItemId NOTIFY stateChanged)
public:
    explicit ChatMessagesListBinding(QObject *parent = nullptr);
    ~ChatMessagesListBinding() override;

    // The view model lives at least as long as this binding's use of it.
    void setViewModel(ChatMessagesListWidgetModel *viewModel, QString userId);
    // The room on the client whose member names and read receipts the
    // items show; the delivery marks follow its receipts as syncs bring them.
    void followRoom(matrix::MatrixClient *client, const QString &roomId);

    // Where the items load their own reactions and thread replies from: a
    // cache for this list's life goes in front of it. Both outlive the binding.
    void setRelationSource(IRoomEventSource *source, IEventDecryption *decryption = nullptr);
    // A message item was made on screen: its own reactions and thread
    // replies, loaded now (once per item for the list's life) and kept in
    // step with the list; the object lives as long as `owner`. Null for
    // rows that are not messages or without a relation source.
    Q_INVOKABLE QObject *itemCreated(const QString &itemId, QObject *owner);
    // A reused item shows another message: the relations it made for the
    // one before go (deleted later, as the item's bindings may still read
    // them in this turn).
    Q_INVOKABLE void itemReleased(QObject *relations);
    ChatMessageItemRelations *relationsOf(const QString &itemId) const;

    ChatMessagesListModel *listModel() { return &m_listModel; }
    ChatMessagesListWidgetModel *viewModel() const { return m_viewModel; }
    ChatMessagesListScroll *scroll() const { return m_scroll; }
    void setScroll(ChatMessagesListScroll *scroll);
    bool hasItems() const { return m_viewModel && m_viewModel->hasUiModels(); }
    bool allMessagesLoaded() const { return m_viewModel && m_viewModel->allMessagesLoaded(); }
    QString loadState() const;
    bool showGoEnd() const { return m_viewModel && m_viewModel->btnResetState(); }
    QString growInItemId() const;

    Q_INVOKABLE void reportHeight(const QString &itemId, double height);
    Q_INVOKABLE void pressGoEnd();
    Q_INVOKABLE void markNewEventAnimated();
    // The list goes to the event (a tap on a quoted message).
    Q_INVOKABLE void goToEvent(const QString &eventId);

signals:
    void scrollChanged();
    void stateChanged();

private:
    void publish();
    void refreshRoomState();
    void dropRelations();
    static QCoro::Task<> loadMediaEndpoints(QPointer<ChatMessagesListBinding> self,
                                            QPointer<matrix::MatrixClient> client);

    QPointer<ChatMessagesListWidgetModel> m_viewModel;
    QPointer<ChatMessagesListScroll> m_scroll;
    ChatMessagesListModel m_listModel;
    QMetaObject::Connection m_offsetConnection;
    QPointer<matrix::MatrixClient> m_client;
    QString m_roomId;
    QMetaObject::Connection m_syncConnection;
    std::unique_ptr<MessageRelationsCache> m_relationCache;
    IEventDecryption *m_decryption = nullptr;
    QHash<QString, QPointer<ChatMessageItemRelations>> m_relations; // the newest per item
    QList<QPointer<ChatMessageItemRelations>> m_madeRelations;       // every one still living
};

} // namespace quelt
