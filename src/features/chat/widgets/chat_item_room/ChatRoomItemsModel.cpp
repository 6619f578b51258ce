#include "ChatRoomItemsModel.h"

#include "ChatMuteRepository.h"
#include "ChatRoomLeave.h"
#include "Clock.h"
#include "DraftMessageRepository.h"
#include "IChatsNavigation.h"
#include "ResolverScope.h"

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcChatRows, "quelt.chats.rows")

namespace quelt {

ChatRoomItemsModel::ChatRoomItemsModel(QObject *parent) : QIdentityProxyModel(parent) {}

ChatRoomItemsModel::ChatRoomItemsModel(Services services, QObject *parent) : QIdentityProxyModel(parent)
{
    attach(std::move(services));
}

ChatRoomItemsModel::~ChatRoomItemsModel() { *m_alive = false; }

void ChatRoomItemsModel::componentComplete()
{
    Resolver *resolver = ResolverScope::find(this);
    if (!resolver) {
        qCWarning(lcChatRows) << "the chat rows found no services";
        return;
    }
    attach(ChatRoomRowServices::resolve(*resolver, m_held));
}

void ChatRoomItemsModel::attach(Services services)
{
    m_services = std::move(services);
    m_texts = ChatRoomItemTexts::current();
    m_services.useSystemClockIfNone();
    AllChatsProvider *chats = m_services.chats;
    if (!chats) {
        setSourceModel(nullptr);
        return;
    }
    // Made before the proxy's own connections: a view reads a changed or
    // inserted row as soon as the proxy passes the signal on, and must get
    // the row as it is now, not its former look from the cache.
    connect(chats, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &first, const QModelIndex &last) { forget(first.row(), last.row()); });
    connect(chats, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { forget(first, last); });
    connect(chats, &QAbstractItemModel::modelReset, this, [this] { m_views.clear(); });
    setSourceModel(chats);
    // A second saved-messages room gives every saved-messages row its menu.
    m_savedMessagesCount = chats->savedMessagesCount();
    connect(chats, &AllChatsProvider::rowsRebuilt, this, [this] {
        m_views.clear();
        if (m_services.chats->savedMessagesCount() != m_savedMessagesCount) {
            m_savedMessagesCount = m_services.chats->savedMessagesCount();
            refreshAll();
        }
    });
    connect(chats, &AllChatsProvider::mentionsChanged, this, &ChatRoomItemsModel::refreshAll);
    connect(chats, &AllChatsProvider::selectedRoomIdChanged, this, [this] {
        refreshAll();
        emit selectedRoomIdChanged();
    });
    if (m_services.drafts)
        connect(m_services.drafts, &DraftMessageRepository::changed, this, &ChatRoomItemsModel::refreshAll);
}

void ChatRoomItemsModel::forget(int first, int last)
{
    const auto &items = m_services.chats->items();
    for (int row = std::max(first, 0); row <= last && row < items.size(); ++row)
        m_views.remove(items.at(row).roomId);
}

void ChatRoomItemsModel::refreshAll()
{
    m_views.clear();
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0));
}

QString ChatRoomItemsModel::selectedRoomId() const
{
    return m_services.chats ? m_services.chats->selectedRoomId() : QString();
}

const ChatRoomItemView &ChatRoomItemsModel::view(int row) const
{
    static const ChatRoomItemView none;
    if (!m_services.chats || row < 0 || row >= m_services.chats->items().size())
        return none;
    const ChatItemRoomModel &item = m_services.chats->items().at(row);
    auto found = m_views.find(item.roomId);
    if (found != m_views.end())
        return *found;
    ChatRoomItemContext context = m_services.rowContext(m_texts);
    context.mentions = &m_services.chats->mentions();
    context.selectedRoomId = m_services.chats->selectedRoomId();
    context.savedMessagesCount = m_services.chats->savedMessagesCount();
    return *m_views.insert(item.roomId, buildChatRoomItem(item, context));
}

QVariant ChatRoomItemsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || role < RoomIdRole)
        return QIdentityProxyModel::data(index, role);
    const ChatRoomItemView &v = view(index.row());
    switch (role) {
    case RoomIdRole:
        return v.roomId;
    case NameRole:
        return v.name;
    case AvatarUrlRole:
        return v.avatarUrl;
    case AuthorRole:
        return v.author;
    case MessageRole:
        return v.message;
    case StatusRole:
        return static_cast<int>(v.status);
    case TimeRole:
        return v.time;
    case UnreadTextRole:
        return v.unreadText;
    case IsMutedRole:
        return v.isMuted;
    case HasMentionRole:
        return v.hasMention;
    case SelectedRole:
        return v.selected;
    case IsDirectRole:
        return v.isDirect;
    case HasActionsRole:
        return v.hasActions;
    case AvatarColorKeyRole:
        return v.avatarColorKey;
    default:
        return {};
    }
}

QHash<int, QByteArray> ChatRoomItemsModel::roleNames() const
{
    return {{RoomIdRole, "roomId"},     {NameRole, "name"},         {AvatarUrlRole, "avatarUrl"},
            {AuthorRole, "author"},     {MessageRole, "message"},   {StatusRole, "status"},
            {TimeRole, "time"},         {UnreadTextRole, "unreadText"}, {IsMutedRole, "isMuted"},
            {HasMentionRole, "hasMention"}, {SelectedRole, "selected"}, {IsDirectRole, "isDirect"},
            {HasActionsRole, "hasActions"}, {AvatarColorKeyRole, "avatarColorKey"}};
}

void ChatRoomItemsModel::select(const QString &roomId)
{
    if (m_services.chats)
        m_services.chats->select(roomId);
}

void ChatRoomItemsModel::open(const QString &roomId)
{
    if (m_busy || !m_services.chats || !m_services.navigation || roomId == selectedRoomId())
        return;
    const auto rows = m_services.chats->chatRows();
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const ChatListRow &r) { return r.roomId == roomId; });
    if (found == rows.end())
        return;
    auto task = runOpen(*found);
    Q_UNUSED(task);
}

QCoro::Task<> ChatRoomItemsModel::runOpen(ChatListRow row)
{
    const auto alive = m_alive;
    m_busy = true;
    emit busyChanged();
    // The navigation handles its own failures; its task never fails.
    co_await m_services.navigation->navigateToLocalChat(row);
    if (!*alive)
        co_return;
    m_busy = false;
    emit busyChanged();
}

void ChatRoomItemsModel::toggleMute(const QString &roomId)
{
    if (m_services.mute)
        m_services.mute->toggleMuteRoom(roomId);
}

bool ChatRoomItemsModel::leave(const QString &roomId)
{
    auto task = leaveChatRoom(m_services.client, roomId, m_services.errors);
    Q_UNUSED(task);
    return roomId == selectedRoomId();
}

} // namespace quelt
