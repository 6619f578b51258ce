/*
 * Turns a typed query into one flat list of rows, drawn from the user's own chats, public rooms,
 * the user directory and a domain lookup. search() goes through the debounce to runSearch(), which
 * filters the chats at once and starts remote() to add the network results in up to two stages.
 * The stages fill separate lists, and rebuild() flattens these into the m_rows that the model
 * serves. m_generation ties it together: a new search or clear() raises it, and remote() drops
 * what it fetched once its own number is out of date.
 */
#include "ChatsSearchProvider.h"

#include "Debounce.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

Q_LOGGING_CATEGORY(lcChatsSearch, "quelt.chat.search", QtWarningMsg)

namespace quelt::chat {

namespace {

// Needs one "@" at the start and one colon with text on both sides, without spaces:
// "@anna:example.org" matches, "@anna" and "@anna:example.org:8448" don't.
const QRegularExpression &userIdPattern()
{
    static const QRegularExpression re(QStringLiteral("^@[^:@\\s]+:[^:@\\s]+$"));
    return re;
}

// The greedy start runs to the last dot, so "a.b.eth" captures "eth", while ".eth" fails because
// nothing stands before the dot.
const QRegularExpression &domainPattern()
{
    static const QRegularExpression re(QStringLiteral("^.+\\.([0-9a-zA-Z]+)$"), QRegularExpression::DotMatchesEverythingOption);
    return re;
}

const QSet<QString> &supportedEndings()
{
    static const QSet<QString> endings{
        "ever",     "x",         "polygon",   "nft",   "crypto",  "blockchain", "bitcoin", "dao",
        "888",      "wallet",    "binanceus", "hi",    "klever",  "kresus",     "anime",   "manga",
        "go",       "altimist",  "pudgy",     "unstoppable", "austin", "bitget", "pog",    "clay",
        "witg",     "metropolis", "wrkx",     "secret", "eth",    "zil",        "tron"};
    return endings;
}

// Cuts at the first colon, so a port stays: "!abc:example.org:8448" gives "example.org:8448".
QString serverPart(const QString &id)
{
    const auto at = id.indexOf(QLatin1Char(':'));
    return at < 0 ? QString() : id.mid(at + 1);
}

// QString compares by character code, so "Zoe" comes before "anna". Equal names keep the order
// they came in.
template <typename T> void sortByName(QList<T> &items)
{
    std::stable_sort(items.begin(), items.end(),
                     [](const T &a, const T &b) { return a.displayName() < b.displayName(); });
}


QString nameOf(const ChatsSearchItemModel &item)
{
    return std::visit([](const auto &i) { return i.displayName(); }, item);
}

} // namespace

ChatsSearchProvider::ChatsSearchProvider(ChatsSearchSources sources, Clock &clock, QObject *parent)
    : QAbstractListModel(parent), m_sources(std::move(sources)), m_debounce(std::make_unique<Debounce>(kDelay, clock))
{
    clear();
}

ChatsSearchProvider::~ChatsSearchProvider()
{
    ++m_generation;
    m_debounce->dispose();
}

bool ChatsSearchProvider::isUserId(const QString &query) { return userIdPattern().match(query).hasMatch(); }

// The ending is compared as typed with a lower-case set: "anna.eth" gives "eth", while "anna.ETH"
// and "anna.com" give nothing.
std::optional<QString> ChatsSearchProvider::domainEnding(const QString &query)
{
    const auto match = domainPattern().match(query);
    if (!match.hasMatch() || !supportedEndings().contains(match.captured(1)))
        return std::nullopt;
    return match.captured(1);
}

// Expects a query that domainEnding() has accepted; an ending other than ".ever" or ".tron" falls
// to the unstoppable section.
ChatsSearchProvider::Section ChatsSearchProvider::domainSection(const QString &query)
{
    if (query.endsWith(QLatin1String(".ever")))
        return Section::derararu;
    if (query.endsWith(QLatin1String(".tron")))
        return Section::agent;
    return Section::unstoppable;
}

std::optional<QString> ChatsSearchProvider::avatar(const QString &mxc) const
{
    if (mxc.isEmpty() || !m_sources.avatarUrl)
        return std::nullopt;
    return m_sources.avatarUrl(mxc);
}

void ChatsSearchProvider::setSearching(bool searching)
{
    if (searching == m_searching)
        return;
    m_searching = searching;
    emit searchingChanged();
}

void ChatsSearchProvider::search(const QString &query)
{
    // Set before the delay, so the view can show a running search while the debounce still waits.
    setSearching(!query.trimmed().isEmpty());
    QPointer<ChatsSearchProvider> self(this);
    m_debounce->run([self, query] {
        if (self)
            self->runSearch(query);
    });
}

void ChatsSearchProvider::clear()
{
    // Outdates a remote() that is still waiting, which would otherwise put its results into the
    // emptied lists.
    ++m_generation;
    m_query.clear();
    m_remote.clear();
    m_derararu.clear();
    m_unstoppable.clear();
    m_agent.clear();
    m_local.clear();
    for (const auto &row : sortedChats())
        m_local.append({row});
    setSearching(false);
    rebuild();
}

const QList<ChatItemRoomModel> &ChatsSearchProvider::sortedChats()
{
    QList<ChatItemRoomModel> all = m_sources.chats ? m_sources.chats() : QList<ChatItemRoomModel>();
    // m_sortedFrom shares its buffer with the list the cache was built from. While it holds that
    // buffer, a write to the source moves the source to a new address, so an equal address and
    // size mean unchanged chats. A source that builds a new list per call is sorted again each
    // time.
    if (all.constData() == m_sortedFrom.constData() && all.size() == m_sortedFrom.size() && !all.isEmpty())
        return m_sorted;
    m_sorted = all;
    std::stable_sort(m_sorted.begin(), m_sorted.end(),
                     [](const ChatItemRoomModel &a, const ChatItemRoomModel &b) { return a.name < b.name; });
    m_sortedFrom = std::move(all);
    // Kept index for index with m_sorted, because runSearch() reads both at the same position.
    m_sortedLower.clear();
    m_sortedLower.reserve(m_sorted.size());
    for (const auto &row : std::as_const(m_sorted))
        m_sortedLower.append(row.name.toLower());
    return m_sorted;
}

void ChatsSearchProvider::runSearch(const QString &query)
{
    if (query.trimmed().isEmpty()) {
        clear();
        return;
    }
    const quint64 generation = ++m_generation;
    m_query = query;
    const QString q = query.toLower();
    m_local.clear();
    // Filtering the sorted list keeps its order.
    const auto &rows = sortedChats();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const auto &row = rows.at(i);
        // For "an" this keeps a chat named "Anna" and also a direct chat with "@dan:example.org",
        // whatever its name. A group is matched by name alone.
        if (m_sortedLower.at(i).contains(q) || (row.isDirect && row.directPartnerId.contains(q)))
            m_local.append({row});
    }
    // Earlier network results that still fit stay visible until the new ones arrive: going from
    // "an" to "ann" keeps "Anna" and drops "Dan".
    QList<ChatsSearchItemModel> kept;
    for (const auto &item : std::as_const(m_remote))
        if (nameOf(item).toLower().contains(q))
            kept.append(item);
    m_remote = std::move(kept);
    rebuild();
    // The coroutine gets its own copy of the sources and a guarded pointer, so it can finish its
    // requests even if this provider is destroyed meanwhile.
    remote(this, m_sources, generation, query);
}

// Puts the user whose exact id was typed before the directory's matches, with the seen set keeping
// an id from appearing twice. Failures are caught here, so the caller gets a shorter list instead
// of an exception.
QCoro::Task<QList<ChatsSearchItemUserModel>> ChatsSearchProvider::searchUsers(ChatsSearchSources sources,
                                                                               QString query)
{
    QList<ChatsSearchItemUserModel> exact;
    QSet<QString> seen;
    if (isUserId(query) && sources.profile) {
        try {
            matrix::Profile profile = co_await sources.profile(query);
            // The duplicate check below and the step in remote() that moves this user to the front
            // both rely on the id being equal to the query.
            profile.userId = query;
            exact.append({profile, std::nullopt});
            seen.insert(query);
        } catch (const std::exception &) {
            // No such user, or the lookup failed: the directory may still know them.
        }
    }
    if (!sources.users)
        co_return exact;
    QList<ChatsSearchItemUserModel> found;
    try {
        const auto first = co_await sources.users(query, kDirectoryLimit);
        for (const auto &entry : first) {
            if (seen.contains(entry.userId))
                continue;
            seen.insert(entry.userId);
            found.append({matrix::Profile{entry.userId, entry.displayName, entry.avatarUrl}, std::nullopt});
        }
        // "@anna" is looked up as typed and then as "anna", and the second answer adds only users
        // the first didn't have.
        if (query.startsWith(QLatin1Char('@'))) {
            const auto second = co_await sources.users(query.mid(1), kDirectoryLimit);
            for (const auto &entry : second) {
                if (seen.contains(entry.userId))
                    continue;
                seen.insert(entry.userId);
                found.append({matrix::Profile{entry.userId, entry.displayName, entry.avatarUrl}, std::nullopt});
            }
        }
    } catch (const std::exception &error) {
        // The exact-id user was found on its own; only the directory's part goes.
        qCInfo(lcChatsSearch) << "user directory search failed:" << error.what();
        co_return exact;
    }
    exact.append(found);
    co_return exact;
}

// Works in two stages, rooms and users first, then domains if the query ends in a known one. A
// failed request is logged and counts as empty, so the remaining sources still show.
QCoro::Task<> ChatsSearchProvider::remote(QPointer<ChatsSearchProvider> self, ChatsSearchSources sources,
                                          quint64 generation, QString query)
{
    QList<matrix::PublicRoom> found;
    if (sources.publicRooms) {
        try {
            found = co_await sources.publicRooms(query);
        } catch (const std::exception &error) {
            qCInfo(lcChatsSearch) << "public room search failed:" << error.what();
        }
    }
    QList<ChatsSearchItemUserModel> users = co_await searchUsers(sources, query);
    // During the waits the provider may have been destroyed or a newer search begun. This test has
    // to come before members are touched, and is repeated after the domain request for the same
    // reason.
    if (!self || self->m_generation != generation)
        co_return;
    // The local results of this query stay until a newer one starts.
    QSet<QString> localRooms;
    // Users who already have a direct chat among the local results are left out below, or the same
    // person would be listed twice.
    QSet<QString> localPartners;
    for (const auto &local : std::as_const(self->m_local)) {
        localRooms.insert(local.item.roomId);
        if (local.item.isDirect && !local.item.directPartnerId.isEmpty())
            localPartners.insert(local.item.directPartnerId);
    }
    QList<ChatsSearchItemModel> rooms;
    {
        {
            for (const auto &room : std::as_const(found)) {
                if (localRooms.contains(room.roomId))
                    continue;
                ChatsSearchItemRemoteRoomModel item;
                item.roomId = room.roomId;
                // The id stands in for a missing name, so the row has text to show and to sort by.
                item.name = room.name.isEmpty() ? room.roomId : room.name;
                if (!room.avatarUrl.isEmpty())
                    item.avatarUrl = self->avatar(room.avatarUrl);
                rooms.append(item);
            }
        }
    }
    for (auto &user : users) {
        if (localPartners.contains(user.profile.userId))
            continue;
        user.avatarUrl = self->avatar(user.profile.avatarUrl);
        rooms.append(user);
    }
    // Rooms were appended first, so the stable sort puts a room before a user of the same name.
    std::stable_sort(rooms.begin(), rooms.end(), [](const ChatsSearchItemModel &a, const ChatsSearchItemModel &b) {
        return nameOf(a) < nameOf(b);
    });
    // A query that is a user id shows that user first.
    if (isUserId(query)) {
        const auto exact = std::find_if(rooms.begin(), rooms.end(), [&query](const ChatsSearchItemModel &item) {
            const auto *user = std::get_if<ChatsSearchItemUserModel>(&item);
            return user && user->profile.userId == query;
        });
        // Moves one entry and keeps the order of the others: A, B, X, C becomes X, A, B, C. The
        // user is absent here if a local direct chat already covers them.
        if (exact != rooms.end())
            std::rotate(rooms.begin(), exact, exact + 1);
    }
    self->m_remote = std::move(rooms);
    const bool domainsToFind = sources.domains && domainEnding(query);
    // With a domain stage still to come the flag stays on, though the rooms and users are shown
    // right away.
    if (!domainsToFind)
        self->setSearching(false);
    self->rebuild();

    if (!domainsToFind)
        co_return;
    QList<ChatsSearchItemUserModel> domainUsers;
    try {
        const auto profiles = co_await sources.domains(query);
        for (const auto &profile : profiles)
            domainUsers.append({profile, std::nullopt});
    } catch (const std::exception &error) {
        qCInfo(lcChatsSearch) << "domain search failed:" << error.what();
    }
    if (!self || self->m_generation != generation)
        co_return;
    for (auto &user : domainUsers)
        user.avatarUrl = self->avatar(user.profile.avatarUrl);
    sortByName(domainUsers);
    // All three are emptied because an earlier domain query may have filled a different section
    // from the one chosen now.
    self->m_derararu.clear();
    self->m_agent.clear();
    self->m_unstoppable.clear();
    switch (domainSection(query)) {
    case Section::derararu:
        self->m_derararu = std::move(domainUsers);
        break;
    case Section::agent:
        self->m_agent = std::move(domainUsers);
        break;
    default:
        self->m_unstoppable = std::move(domainUsers);
        break;
    }
    self->setSearching(false);
    self->rebuild();
}

std::optional<ChatItemRoomModel> ChatsSearchProvider::localRoom(const QString &roomId) const
{
    for (const auto &local : m_local)
        if (local.item.roomId == roomId)
            return local.item;
    return std::nullopt;
}

// The order of appending is the order on screen: local, global, derararu, unstoppable, agent. Rows
// of one section stay together, and the swap happens inside a model reset so that views drop their
// old indexes.
void ChatsSearchProvider::rebuild()
{
    QList<Row> rows;
    rows.reserve(m_local.size() + m_remote.size() + m_derararu.size() + m_unstoppable.size() + m_agent.size());
    for (const auto &local : std::as_const(m_local)) {
        const auto &item = local.item;
        // The last field makes data() show the server part of the id as secondary text: a group
        // "!abc:example.org" shows "example.org", while a direct chat shows its partner's id.
        rows.append({Section::local, QStringLiteral("local_room"), item.roomId, item.name,
                     item.isDirect ? item.directPartnerId : QString(), item.avatarUrl.value_or(QString()), !item.isDirect});
    }
    for (const auto &remote : std::as_const(m_remote)) {
        if (const auto *room = std::get_if<ChatsSearchItemRemoteRoomModel>(&remote))
            rows.append({Section::global, QStringLiteral("remote_room"), room->roomId, room->name,
                         QString(), room->avatarUrl.value_or(QString()), true});
        else {
            const auto &user = std::get<ChatsSearchItemUserModel>(remote);
            rows.append({Section::global, QStringLiteral("remote_user"), user.profile.userId, user.displayName(),
                         user.profile.userId, user.avatarUrl.value_or(QString())});
        }
    }
    const auto users = [&rows](Section section, const QList<ChatsSearchItemUserModel> &list) {
        for (const auto &user : list)
            rows.append({section, QStringLiteral("remote_user"), user.profile.userId, user.displayName(),
                         user.profile.userId, user.avatarUrl.value_or(QString())});
    };
    users(Section::derararu, m_derararu);
    users(Section::unstoppable, m_unstoppable);
    users(Section::agent, m_agent);
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    emit changed();
}

int ChatsSearchProvider::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ChatsSearchProvider::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case KindRole:
        return row.kind;
    case KeyRole:
        // Joins kind and id, as in "local_room_!abc:example.org", so a room's local and remote
        // rows have different keys.
        return row.kind + QLatin1Char('_') + row.id;
    case IdRole:
        return row.id;
    case NameRole:
        return row.name;
    case SecondaryRole:
        // The server part is cut only for the rows a view asks for.
        return row.secondaryIsServer ? serverPart(row.id) : row.secondary;
    case AvatarUrlRole:
        return row.avatarUrl;
    case SectionRole:
        return int(row.section);
    default:
        return {};
    }
}

// The id is exposed as "itemId" because "id" is reserved in QML.
QHash<int, QByteArray> ChatsSearchProvider::roleNames() const
{
    return {{KindRole, "kind"}, {KeyRole, "key"},           {IdRole, "itemId"},        {NameRole, "name"},
            {SecondaryRole, "secondary"}, {AvatarUrlRole, "avatarUrl"}, {SectionRole, "section"}};
}

} // namespace quelt::chat
