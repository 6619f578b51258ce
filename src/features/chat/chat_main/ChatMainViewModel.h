#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace quelt::matrix {
class MatrixClient;
}

namespace quelt {

class AllChatsProvider;
class ChatMainTabsProvider;
class ISavedMessagesManager;
class RecommendationsProvider;

// The chats column's state: searching or not, the start-up steps that bring
// the account's client up to date when the column is first shown, the
// title they and the connection call for, and the tabs on servers with the
// blockchain extension.
//
// Start-up: wait for the client's stored rooms, announce the user as online
// in its syncs, wait for a first sync when there never was one, decrypt the
// chat list's last events, make sure the saved-messages room exists; then
// the loader clears. A step that fails is logged, the loader clears anyway,
// and the steps run again at the client's next sync until they succeed.
//
// Made in QML, it takes its services from the nearest Resolver when it is
// complete; tests hand them to the constructor.
class ChatMainViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isSearch READ isSearch WRITE setSearch NOTIFY isSearchChanged)
    // The connection is known to be down (set by the view from the
    // connectivity watch it finds above it).
    Q_PROPERTY(bool disconnected READ isDisconnected WRITE setDisconnected NOTIFY disconnectedChanged)
    // "loading", "chats" or "waiting": which title the app bar shows.
    Q_PROPERTY(QString titleKind READ titleKind NOTIFY titleKindChanged)
    // Why syncs answered by the server cannot be taken in, for the notice
    // over the list: "" (none), "storage_full", "store_damaged" or
    // "answers_unreadable". The client retries; it clears once a sync is
    // stored again.
    Q_PROPERTY(QString syncTrouble READ syncTrouble NOTIFY syncTroubleChanged)
    // Null on servers without the blockchain extension: then no tabs.
    Q_PROPERTY(quelt::ChatMainTabsProvider *tabs READ tabs CONSTANT)
public:
    // The scope owns the client and the chat list and may sign out while a
    // start-up pass is still waiting: both are watched, never assumed alive.
    struct Services {
        QPointer<matrix::MatrixClient> client;
        QPointer<AllChatsProvider> chats;
        ISavedMessagesManager *savedMessages = nullptr;
        RecommendationsProvider *recommendations = nullptr;
        bool hasExtension = false;
    };

    explicit ChatMainViewModel(QObject *parent = nullptr);
    ChatMainViewModel(Services services, QObject *parent = nullptr);
    ~ChatMainViewModel() override;

    bool isLoading() const { return m_loading; }
    bool isSearch() const { return m_search; }
    void setSearch(bool search);
    bool isDisconnected() const { return m_disconnected; }
    void setDisconnected(bool disconnected);
    QString titleKind() const;
    QString syncTrouble() const;
    ChatMainTabsProvider *tabs() const { return m_tabs; }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void isLoadingChanged();
    void isSearchChanged();
    void disconnectedChanged();
    void titleKindChanged();
    void syncTroubleChanged();
    // Every pass of the start-up steps ended (with or without success).
    void startupPassEnded(bool succeeded);

private:
    void attach(Services services);
    static QCoro::Task<> runStartup(QPointer<ChatMainViewModel> self);
    void retryAtNextSync();

    Services m_services;
    std::vector<std::shared_ptr<void>> m_held;
    // Held by the start-up steps while they run: the column may go first.
    std::shared_ptr<AllChatsProvider> m_chatsHeld;
    std::shared_ptr<ISavedMessagesManager> m_savedHeld;
    ChatMainTabsProvider *m_tabs = nullptr;
    bool m_loading = true;
    bool m_search = false;
    bool m_disconnected = false;
    bool m_running = false;
    QMetaObject::Connection m_retry;
};

} // namespace quelt
