#include "RoomGroupSettingsViewModel.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcRoomSettingsScreen, "quelt.room.permissions.screen")

namespace quelt::room {

RoomGroupSettingsViewModel::RoomGroupSettingsViewModel(RoomGroupSettingsProvider &provider, TextLookup texts,
                                                       QObject *parent)
    : QObject(parent)
    , m_provider(provider)
    , m_texts(std::move(texts))
{
    connect(&provider, &RoomGroupSettingsProvider::changed, this, [this] {
        if (!m_provider.isLoading())
            m_chosen.reset();
        emit changed();
    });
}

QVariantList RoomGroupSettingsViewModel::rows() const
{
    QVariantList out;
    const auto &items = m_provider.items();
    for (int i = 0; i < items.size(); ++i) {
        const auto role = (m_chosen && m_chosen->first == i) ? m_chosen->second : items.at(i).permissionRole();
        out << QVariantMap{{QStringLiteral("title"), m_texts(items.at(i).localizeKey)},
                           {QStringLiteral("role"), static_cast<int>(role)}};
    }
    return out;
}

QStringList RoomGroupSettingsViewModel::roleTitles() const
{
    return {m_texts(QStringLiteral("member_role_admin")), m_texts(QStringLiteral("member_role_moderator")),
            m_texts(QStringLiteral("member_role_user"))};
}

void RoomGroupSettingsViewModel::choose(int row, int role)
{
    const auto &items = m_provider.items();
    if (row < 0 || row >= items.size() || role < 0 || role > 2 || m_provider.isLoading())
        return;
    const auto chosen = static_cast<PermissionRole>(role);
    if (chosen == items.at(row).permissionRole())
        return;
    m_chosen = std::make_pair(row, chosen);
    emit changed();
    runChange(items.at(row), chosen);
}

QCoro::Task<> RoomGroupSettingsViewModel::runChange(RoomPermission row, PermissionRole role)
{
    QPointer<RoomGroupSettingsViewModel> self(this);
    try {
        co_await m_provider.editPowerLevel(std::move(row), role);
        if (self)
            emit self->changeSucceeded(self->m_texts(QStringLiteral("room_permission_changed_success")));
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        qCWarning(lcRoomSettingsScreen) << "Changing a permission failed:" << error.what();
        // The row shows its stored role again.
        self->m_chosen.reset();
        emit self->changed();
    }
}

} // namespace quelt::room
