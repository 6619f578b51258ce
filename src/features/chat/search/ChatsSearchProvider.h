#pragma once

#include "AllChatsProvider.h"
#include "ClientAccountTypes.h"
#include "ClientRoomTypes.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace quelt {
class Clock;
class Debounce;
} // namespace quelt

namespace quelt::chat {

struct ChatsSearchItemLocalRoomModel {
    ChatItemRoomModel item;
    QString displayName() const { return item.name; }
};

struct ChatsSearchItemRemoteRoomModel {
    QString roomId;
    QString name;
    std::optional<QString> avatarUrl;
    QString displayName() const { return name; }
};

struct ChatsSearchItemUserModel {
    matrix::Profile profile;
    std::optional<QString> avatarUrl;
    QString displayName() const { return profile.displayName.isEmpty() ? profile.userId : profile.displayName; }
};

using ChatsSearchItemModel = std::variant<ChatsSearchItemRemoteRoomModel, ChatsSearchItemUserModel>;

// Where the search of the chats column looks, as plain calls: the chat
// list, the public room directory, the user directory, profiles and the
// blockchain domain search. A failing call throws.
struct ChatsSearchSources {
    std::function<QList<ChatItemRoomModel>()> chats;
    std::function<QCoro::Task<QList<matrix::PublicRoom>>(QString term)> publicRooms;
    std::function<QCoro::Task<QList<matrix::UserDirectoryEntry>>(QString term, int limit)> users;
    std::function<QCoro::Task<matrix::Profile>(QString userId)> profile;
    // Empty when the server has no blockchain extension.
    std::function<QCoro::Task<QList<matrix::Profile>>(QString query)> domains;
    // The thumbnail address of an avatar content URI; empty when not an mxc URI.
    std::function<QString(const QString &mxc)> avatarUrl;
};

// The search of the chats column. One query is matched against the chat
// list at once, then against the public room directory, the user directory
// (an exact user id first) and blockchain domains; results show in titled
// sections. Only the newest query writes results: a slower earlier search
// is dropped when it answers.
class ChatsSearchProvider : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY changed FINAL)
    Q_PROPERTY(QString query READ query NOTIFY changed FINAL)
    // A typed query is still being looked up on the server (from the
    // keystroke on, through the pause that waits for more typing).
    Q_PROPERTY(bool searching READ searching NOTIFY searchingChanged FINAL)

public:
    enum Role { KindRole = Qt::UserRole + 1, KeyRole, IdRole, NameRole, SecondaryRole, AvatarUrlRole, SectionRole };
    enum class Section { local, global, derararu, unstoppable, agent };

    static constexpr std::chrono::milliseconds kDelay{300};
    static constexpr int kDirectoryLimit = 100;

    ChatsSearchProvider(ChatsSearchSources sources, Clock &clock, QObject *parent = nullptr);
    ~ChatsSearchProvider() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<ChatsSearchItemLocalRoomModel> &localItems() const { return m_local; }
    const QList<ChatsSearchItemModel> &remoteItems() const { return m_remote; }
    const QList<ChatsSearchItemUserModel> &derararuItems() const { return m_derararu; }
    const QList<ChatsSearchItemUserModel> &unstoppableDomains() const { return m_unstoppable; }
    const QList<ChatsSearchItemUserModel> &agentItems() const { return m_agent; }
    const QString &query() const { return m_query; }
    bool searching() const { return m_searching; }

    // Debounced: only the last query of a burst is searched.
    Q_INVOKABLE void search(const QString &query);
    // Every chat-list row, nothing else.
    Q_INVOKABLE void clear();
    // The row's chat-list row for a local result ("local" kind).
    std::optional<ChatItemRoomModel> localRoom(const QString &roomId) const;

    static bool isUserId(const QString &query);
    // The supported domain ending of the query, matched exactly.
    static std::optional<QString> domainEnding(const QString &query);
    static Section domainSection(const QString &query);

signals:
    void changed();
    void searchingChanged();

private:
    struct Row {
        Section section;
        QString kind;
        QString id;
        QString name;
        QString secondary;
        QString avatarUrl;
        bool secondaryIsServer = false;
    };
    void rebuild();
    void setSearching(bool searching);
    // The chat list sorted by name, kept while the list is the same one.
    const QList<ChatItemRoomModel> &sortedChats();
    void runSearch(const QString &query);
    std::optional<QString> avatar(const QString &mxc) const;
    static QCoro::Task<> remote(QPointer<ChatsSearchProvider> self, ChatsSearchSources sources, quint64 generation,
                                QString query);
    static QCoro::Task<QList<ChatsSearchItemUserModel>> searchUsers(ChatsSearchSources sources, QString query);

    ChatsSearchSources m_sources;
    std::unique_ptr<Debounce> m_debounce;
    quint64 m_generation = 0;
    bool m_searching = false;
    QString m_query;
    QList<ChatsSearchItemLocalRoomModel> m_local;
    QList<ChatsSearchItemModel> m_remote;
    QList<ChatsSearchItemUserModel> m_derararu;
    QList<ChatsSearchItemUserModel> m_unstoppable;
    QList<ChatsSearchItemUserModel> m_agent;
    QList<Row> m_rows;
    // The list the sorted copy was made from; held so it stays the same buffer.
    QList<ChatItemRoomModel> m_sortedFrom;
    QList<ChatItemRoomModel> m_sorted;
    // The sorted rows' names in lower case, made once per list.
    QStringList m_sortedLower;
};

} // namespace quelt::chat
