#include "AddGroupMembersViewModel.h"

#include <QClipboard>
#include <QGuiApplication>

namespace quelt::room {

AddGroupMembersViewModel::AddGroupMembersViewModel(AddGroupMembersBloc &bloc, bool creating, QString joinRule,
                                                   TextLookup texts, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_bloc(bloc)
    , m_creating(creating)
    , m_joinRule(std::move(joinRule))
    , m_texts(std::move(texts))
    , m_debounce(kSearchDelay, clock)
{
    connect(&bloc, &BlocBase::stateChanged, this, &AddGroupMembersViewModel::onBlocState);
}

void AddGroupMembersViewModel::start() { m_bloc.add(AddMembersGetUserList{}); }

QString AddGroupMembersViewModel::title() const
{
    return m_texts(m_creating ? QStringLiteral("new_group") : QStringLiteral("creating_group_add_users"));
}

bool AddGroupMembersViewModel::showInviteLink() const
{
    const bool isPrivate = m_joinRule == QLatin1String("private") || m_joinRule == QLatin1String("invite");
    return !m_creating && !isPrivate && !m_joinRule.isEmpty();
}

bool AddGroupMembersViewModel::loading() const
{
    return std::holds_alternative<AddMembersLoading>(m_bloc.state())
        || std::holds_alternative<AddMembersInitial>(m_bloc.state());
}

QVariantList AddGroupMembersViewModel::rows() const
{
    QVariantList out;
    for (const auto &row : m_rows) {
        const bool selected = std::any_of(m_selected.begin(), m_selected.end(),
                                          [&](const MemberCandidate &c) { return c.userId == row.userId; });
        out << QVariantMap{{QStringLiteral("userId"), row.userId},
                           {QStringLiteral("name"), row.displayName},
                           {QStringLiteral("initial"), row.displayName.left(1).toUpper()},
                           {QStringLiteral("selected"), selected},
                           {QStringLiteral("generation"), m_generation}};
    }
    return out;
}

QVariantList AddGroupMembersViewModel::chips() const
{
    QVariantList out;
    for (const auto &user : m_selected) {
        // Names longer than 15 characters are cut with "...".
        const QString name = user.displayName.size() > 15 ? user.displayName.left(15) + QStringLiteral("...")
                                                           : user.displayName;
        out << QVariantMap{{QStringLiteral("userId"), user.userId}, {QStringLiteral("name"), name}};
    }
    return out;
}

void AddGroupMembersViewModel::search(const QString &text)
{
    m_debounce.run([this, text] { m_bloc.add(AddMembersSearch{text}); });
}

void AddGroupMembersViewModel::selectMember(const QString &userId, int generation)
{
    if (generation != m_generation)
        return; // a row of an earlier list
    const auto known = std::find_if(m_selected.begin(), m_selected.end(),
                                    [&](const MemberCandidate &c) { return c.userId == userId; });
    if (known != m_selected.end()) {
        m_selected.erase(known);
    } else {
        const auto row = std::find_if(m_rows.begin(), m_rows.end(),
                                      [&](const MemberCandidate &c) { return c.userId == userId; });
        if (row == m_rows.end())
            return;
        m_selected.append(*row);
    }
    emit selectionChanged();
    emit rowsChanged();
}

void AddGroupMembersViewModel::inviteUsers()
{
    if (m_creating) {
        emit nextRequested(m_selected);
        return;
    }
    m_bloc.add(AddMembersInviteToGroup{m_selected});
}

void AddGroupMembersViewModel::openShareLinkDialog() { m_bloc.add(AddMembersGetRoomInviteLink{}); }

void AddGroupMembersViewModel::onBlocState()
{
    const auto &state = m_bloc.state();
    if (const auto *loaded = std::get_if<AddMembersLoaded>(&state)) {
        // Only the newest list shows; taps on rows of an older one are ignored.
        ++m_generation;
        m_rows = loaded->users;
        emit rowsChanged();
    } else if (std::holds_alternative<AddMembersInvited>(state)) {
        emit backRequested();
    } else if (const auto *link = std::get_if<AddMembersRoomInviteLink>(&state)) {
        // This desktop has no system share sheet: the link goes to the
        // clipboard and the user is told so.
        if (auto *clipboard = QGuiApplication::clipboard())
            clipboard->setText(link->link);
        emit notice(m_texts(QStringLiteral("room_group_invite_link_copied")));
    } else if (const auto *error = std::get_if<AddMembersError>(&state)) {
        emit notice(error->message);
    }
    emit stateChanged();
}

} // namespace quelt::room
