#pragma once

#include "IBlockedUsersManager.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quelt {
class Clock;
class Debounce;
} // namespace quelt

namespace quelt::profile {

// One row of the blocked-users list.
struct BlockedUserUiModel {
    QString userId;
    QString avatarUrl; // empty without a picture
    QString name;      // empty without a display name

    static BlockedUserUiModel from(const BlockedUser &user);
    friend bool operator==(const BlockedUserUiModel &, const BlockedUserUiModel &) = default;
};

// The rows a query keeps, in their order: a query beginning with "@"
// matches the start of the ids, any other the names, both ignoring case; a
// blank query or a lone "@" keeps every row.
QList<BlockedUserUiModel> filterBlockedUsers(const QList<BlockedUserUiModel> &users, const QString &query);

// The page's services: the blocked-users manager and where failures go.
class BlockedUsersScreenModel {
public:
    BlockedUsersScreenModel(std::shared_ptr<IBlockedUsersManager> manager,
                            std::function<void(std::exception_ptr)> onError);

    // An empty list after a failure, which went to the error handler.
    QCoro::Task<QList<BlockedUser>> getBockedUsers();
    // False after a failure, which went to the error handler.
    QCoro::Task<bool> unBockUser(QString userId);

private:
    std::shared_ptr<IBlockedUsersManager> m_manager;
    std::function<void(std::exception_ptr)> m_onError;
};

// The blocked-users page: the rows the search keeps, whether the page is
// busy (with what it says meanwhile) and the unblocking of one user once
// the user confirmed it.
class BlockedUsersScreenWidgetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the profile screen model")
    // Rows as maps of userId, avatarUrl and name; empty before the first load.
    Q_PROPERTY(QVariantList users READ users NOTIFY usersChanged)
    // Whether the list has been loaded at all.
    Q_PROPERTY(bool loaded READ loaded NOTIFY usersChanged)
    Q_PROPERTY(bool isSearch READ isSearch NOTIFY usersChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadStateChanged)
    Q_PROPERTY(QString loadingTitle READ loadingTitle NOTIFY loadStateChanged)
    Q_PROPERTY(QString loadingMessage READ loadingMessage NOTIFY loadStateChanged)
public:
    static constexpr std::chrono::milliseconds kSearchDelay{300};

    BlockedUsersScreenWidgetModel(BlockedUsersScreenModel model, Clock &clock, QObject *parent = nullptr);
    ~BlockedUsersScreenWidgetModel() override;

    QVariantList users() const;
    QList<BlockedUserUiModel> rows() const { return m_filtered.value_or(QList<BlockedUserUiModel>{}); }
    bool loaded() const { return m_filtered.has_value(); }
    bool isSearch() const { return !m_query.isEmpty(); }
    bool loading() const { return m_loading; }
    QString loadingTitle() const { return m_loadingTitle; }
    QString loadingMessage() const { return m_loadingMessage; }

    // Loads the list behind the busy overlay.
    void initWidgetModel();
    // Applies `text` as the query 300 ms after the last call.
    Q_INVOKABLE void search(const QString &text);
    // Unblocks after the user confirmed it: the row leaves once the server
    // took the change; a failure keeps it.
    Q_INVOKABLE void unblock(const QString &userId, const QString &name);
    // Drops a pending search and the busy state.
    Q_INVOKABLE void dispose();

signals:
    void usersChanged();
    void loadStateChanged();

private:
    static QCoro::Task<> load(QPointer<BlockedUsersScreenWidgetModel> self);
    static QCoro::Task<> runUnblock(QPointer<BlockedUsersScreenWidgetModel> self, QString userId);
    void setUsers(QList<BlockedUserUiModel> users);
    void applyFilter();
    void setLoading(bool loading, QString title = {}, QString message = {});

    BlockedUsersScreenModel m_model;
    std::unique_ptr<Debounce> m_debounce;
    std::optional<QList<BlockedUserUiModel>> m_users;
    std::optional<QList<BlockedUserUiModel>> m_filtered;
    QString m_query;
    bool m_loading = false;
    QString m_loadingTitle;
    QString m_loadingMessage;
    bool m_disposed = false;
};

} // namespace quelt::profile
