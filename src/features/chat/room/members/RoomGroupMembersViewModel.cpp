/*
 * Holds what the members screen shows and turns its taps into provider calls. The rows, tabs and
 * chips are built anew at each read from the provider's lists and the selection, and one change
 * signal covers them. An action takes two steps: requestAction() fills the dialog from the
 * selection and its flags, then answerDialog() closes it and starts runAction(). While the
 * provider loads or works, the selection can't be changed, and no dialog can be opened.
 */
#include "RoomGroupMembersViewModel.h"

namespace quelt::room {

namespace {

// The user role shares the fallback title, because its tab lists the members of all roles.
QString roleTitleKey(PermissionRole role)
{
    switch (role) {
    case PermissionRole::administration:
        return QStringLiteral("member_role_tab_admins");
    case PermissionRole::moderation:
        return QStringLiteral("member_role_tab_moderators");
    case PermissionRole::user:
        break;
    }
    return QStringLiteral("member_role_tab_all");
}

QVariantMap option(const QString &label, const QVariant &value, bool destructive)
{
    return {{QStringLiteral("label"), label},
            {QStringLiteral("value"), value},
            {QStringLiteral("destructive"), destructive}};
}

} // namespace

RoomGroupMembersViewModel::RoomGroupMembersViewModel(std::unique_ptr<RoomGroupMembersProvider> provider,
                                                     TextFormat texts, QObject *parent)
    : QObject(parent)
    , m_provider(std::move(provider))
    , m_texts(std::move(texts))
{
    // Provider changes go out as this object's own signal, so bindings read rows, counts and busy
    // again without knowing the provider.
    connect(m_provider.get(), &RoomGroupMembersProvider::changed, this, &RoomGroupMembersViewModel::changed);
}

// The flag is cleared before the provider is disposed, so a runAction() that resumes during or
// after this leaves without touching the object.
RoomGroupMembersViewModel::~RoomGroupMembersViewModel()
{
    *m_alive = false;
    m_provider->dispose();
}

void RoomGroupMembersViewModel::setTab(int tab)
{
    // Tabs are 0 to 2. Setting the current tab again sends no signal, which keeps a two-way
    // binding from looping.
    if (tab < 0 || tab > 2 || tab == m_tab)
        return;
    m_tab = tab;
    emit changed();
}

// The tab numbers follow the order of the entries in tabs(): members, moderators, admins. A change
// to one order needs the same change in the other. The reference points into the provider, so it
// is for immediate use, not for keeping.
const QList<GroupMember> &RoomGroupMembersViewModel::tabList() const
{
    switch (m_tab) {
    case 1:
        return m_provider->filteredModerators();
    case 2:
        return m_provider->filteredAdmins();
    default:
        return m_provider->filteredMembers();
    }
}

QVariantList RoomGroupMembersViewModel::tabs() const
{
    // The counts come from the filtered lists, so they shrink with a search just as the rows do.
    const std::pair<PermissionRole, qsizetype> counts[] = {
        {PermissionRole::user, m_provider->filteredMembers().size()},
        {PermissionRole::moderation, m_provider->filteredModerators().size()},
        {PermissionRole::administration, m_provider->filteredAdmins().size()}};
    QVariantList out;
    for (const auto &[role, count] : counts)
        out.append(QVariantMap{{QStringLiteral("role"), int(role)},
                               {QStringLiteral("title"), text(roleTitleKey(role))},
                               {QStringLiteral("count"), int(count)}});
    return out;
}

QVariantList RoomGroupMembersViewModel::rows() const
{
    QVariantList out;
    const auto &list = tabList();
    out.reserve(list.size());
    const auto &roles = m_provider->permissions();
    for (const auto &m : list) {
        // Compared by id, since the selection holds copies of members that may differ from the
        // provider's present entries in name or picture.
        const bool selected =
            std::any_of(m_selected.begin(), m_selected.end(), [&](const GroupMember &s) { return s.id() == m.id(); });
        out.append(QVariantMap{{QStringLiteral("userId"), m.id()},
                               {QStringLiteral("name"), m.name},
                               {QStringLiteral("avatarUrl"), m_provider->thumbnailUrl(m.avatarUrl, 64)},
                               {QStringLiteral("role"), int(roles.value(m.id(), PermissionRole::user))},
                               {QStringLiteral("canSelect"), m_provider->canChange({m.userId, QStringLiteral("join")})},
                               {QStringLiteral("selected"), selected}});
    }
    return out;
}

QVariantList RoomGroupMembersViewModel::chips() const
{
    QVariantList out;
    for (const auto &m : m_selected)
        out.append(QVariantMap{{QStringLiteral("userId"), m.id()},
                               {QStringLiteral("name"), m.name},
                               {QStringLiteral("avatarUrl"), m_provider->thumbnailUrl(m.avatarUrl, 48)}});
    return out;
}

QStringList RoomGroupMembersViewModel::selectedIds() const
{
    QStringList ids;
    for (const auto &m : m_selected)
        ids << m.id();
    return ids;
}

void RoomGroupMembersViewModel::search(const QString &text) { m_provider->searchMembers(text); }
void RoomGroupMembersViewModel::clearSearch() { m_provider->searchMembers(std::nullopt); }

// The member is looked up in the provider's members(), not in the current tab's list, so the
// choice doesn't depend on the open tab. An id that isn't there changes nothing and sends no
// signal. A newly selected member goes to the end, which gives the chips their order.
void RoomGroupMembersViewModel::toggleSelect(const QString &userId)
{
    if (busy())
        return;
    const auto at = std::find_if(m_selected.begin(), m_selected.end(),
                                 [&](const GroupMember &m) { return m.id() == userId; });
    if (at != m_selected.end()) {
        m_selected.erase(at);
    } else {
        const auto &members = m_provider->members();
        const auto found = std::find_if(members.begin(), members.end(),
                                        [&](const GroupMember &m) { return m.id() == userId; });
        if (found == members.end())
            return;
        m_selected.append(*found);
    }
    checkSelection();
}

void RoomGroupMembersViewModel::clearSelection()
{
    if (busy())
        return;
    m_selected.clear();
    checkSelection();
}

// Works out what the whole selection allows. The can... getters only read the stored flags, so a
// change to m_selected has to end here, or the action bar would offer the actions of the previous
// selection.
void RoomGroupMembersViewModel::checkSelection()
{
    QList<MemberRef> refs;
    for (const auto &m : m_selected)
        refs.append({m.userId, QStringLiteral("join")});
    m_flags = m_provider->selectionFlags(refs);
    emit changed();
}

// Searches the selection only: an id that isn't selected gives the unknown member id, and a member
// without a display name gives their own id.
QString RoomGroupMembersViewModel::memberName(const QString &userId) const
{
    for (const auto &m : m_selected)
        if (m.id() == userId)
            return !m.displayName.isEmpty() ? m.displayName : m.id();
    return kUnknownMemberId;
}

// Text keys are put together from the action, the number of members and the part. With three
// selected, "ban" asks for "members_permission_alert_ban_users_title" with the count 3; with one
// selected it asks for "members_permission_alert_ban_user_title" with the member's name.
void RoomGroupMembersViewModel::requestAction(const QString &kind)
{
    if (m_selected.isEmpty() || busy())
        return;
    const bool plural = m_selected.size() > 1;
    // The argument's type matters: the text function tells a name from a count by it, so the count
    // is made a qint64 and never a string.
    const QVariant titleArg = plural ? QVariant(qint64(m_selected.size())) : QVariant(memberName(m_selected.first().id()));
    const auto t = [&](const QString &stem, const QString &part, const QVariant &arg = {}) {
        const QString key = QStringLiteral("members_permission_alert_%1_%2_%3")
                                .arg(stem, plural ? QStringLiteral("users") : QStringLiteral("user"), part);
        return m_texts ? m_texts(key, arg) : key;
    };
    QString stem;
    QVariantList options;
    if (kind == QLatin1String("role")) {
        if (!canChangeRole())
            return;
        stem = QStringLiteral("assign");
        const auto roleKey = [&](const char *role) {
            return QStringLiteral("members_permission_alert_assign_%1_role_%2")
                .arg(plural ? QStringLiteral("users") : QStringLiteral("user"), QLatin1String(role));
        };
        // The options hold only the roles the flags allow for the whole selection, and
        // canChangeRole() above ensures there is at least one.
        if (m_flags.canSetAdmin)
            options << option(text(roleKey("admin")), int(PermissionRole::administration), false);
        if (m_flags.canSetModerator)
            options << option(text(roleKey("moderator")), int(PermissionRole::moderation), false);
        if (m_flags.canSetUser)
            options << option(text(roleKey("regular")), int(PermissionRole::user), false);
        m_dialog = {{QStringLiteral("kind"), kind},
                    {QStringLiteral("header"), t(QStringLiteral("assign"), QStringLiteral("role_header"))},
                    {QStringLiteral("title"), t(QStringLiteral("assign"), QStringLiteral("role_title"), titleArg)},
                    {QStringLiteral("description"), t(QStringLiteral("assign"), QStringLiteral("role_description"))},
                    {QStringLiteral("options"), options}};
        emit dialogChanged();
        return;
    }
    // The flag is tested along with the kind, so an action that the selection doesn't allow, or an
    // unknown kind, opens no dialog and leaves the present one as it is.
    if (kind == QLatin1String("ban") && m_flags.canBan)
        stem = QStringLiteral("ban");
    else if (kind == QLatin1String("kick") && m_flags.canKick)
        stem = QStringLiteral("kick");
    else if (kind == QLatin1String("unban") && m_flags.canUnban)
        stem = QStringLiteral("unban");
    else
        return;
    // The single option carries true, the value runAction() needs before it acts. Only unban isn't
    // marked destructive.
    options << option(t(stem, QStringLiteral("action")), true, stem != QLatin1String("unban"));
    m_dialog = {{QStringLiteral("kind"), kind},
                {QStringLiteral("header"), t(stem, QStringLiteral("header"))},
                {QStringLiteral("title"), t(stem, QStringLiteral("title"), titleArg)},
                {QStringLiteral("description"), t(stem, QStringLiteral("description"))},
                {QStringLiteral("options"), options}};
    emit dialogChanged();
}

// The kind is read before the dialog is cleared, as it is stored there. Clearing first closes the
// dialog at once, without waiting for the action. An answer with no dialog open finds an empty
// kind and does nothing.
void RoomGroupMembersViewModel::answerDialog(const QVariant &value)
{
    const QString kind = m_dialog.value(QStringLiteral("kind")).toString();
    m_dialog.clear();
    emit dialogChanged();
    if (kind.isEmpty() || !value.isValid() || value.isNull())
        return;
    runAction(kind, value, selectedIds());
}

// The parameters are copies because the coroutine outlives the call that started it. The shared
// flag is copied too, so it can still be read after this object is gone.
QCoro::Task<> RoomGroupMembersViewModel::runAction(QString kind, QVariant value, QStringList ids)
{
    auto alive = m_alive;
    RoomGroupMembersProvider *provider = m_provider.get();
    if (kind == QLatin1String("role")) {
        const int role = value.toInt();
        // Checked before the cast, so that a number outside 0 to 2 never becomes a role.
        if (role < 0 || role > 2)
            co_return;
        co_await provider->setMembersPermissionRole(ids, static_cast<PermissionRole>(role));
    } else {
        if (!value.toBool())
            co_return;
        if (kind == QLatin1String("ban"))
            co_await provider->ban(ids);
        else if (kind == QLatin1String("kick"))
            co_await provider->kick(ids);
        else if (kind == QLatin1String("unban"))
            co_await provider->unBan(ids);
    }
    // The screen may have closed during the wait. Members may be used only after this test.
    if (!*alive)
        co_return;
    clearSelection();
}

// An empty id goes out as the unknown member id, the same fallback as in memberName().
void RoomGroupMembersViewModel::openUser(const QString &userId)
{
    emit userRequested(userId.isEmpty() ? kUnknownMemberId : userId);
}

} // namespace quelt::room
