#include "RoomGroupSettingsProvider.h"

#include "MatrixClient.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRoomSettings, "quelt.room.permissions")

namespace quelt::room {

RoomGroupSettingsProvider::RoomGroupSettingsProvider(matrix::MatrixClient &client, QString roomId, Clock &clock,
                                                     QObject *parent)
    : QObject(parent)
    , m_client(&client)
    , m_roomId(std::move(roomId))
    , m_clock(clock)
    , m_confirmTimer(clock.createTimer())
{
    m_confirmTimer->setSingleShot(true);
    connect(m_confirmTimer.get(), &ClockTimer::timeout, this, [this] {
        if (!m_loading)
            return;
        qCInfo(lcRoomSettings) << "No confirming sync for a permission change; rows re-read from room state";
        readPermissions();
        endLoading();
        emit confirmTimedOut();
    });
    connect(&client, &matrix::MatrixClient::synced, this, &RoomGroupSettingsProvider::onSynced);
    readPermissions();
}

RoomGroupSettingsProvider::~RoomGroupSettingsProvider() { *m_alive = false; }

void RoomGroupSettingsProvider::readPermissions()
{
    const auto *room = m_client ? m_client->room(m_roomId) : nullptr;
    m_items = room ? room::readPermissions(*room) : room::readPermissions(matrix::Room(m_roomId));
}

void RoomGroupSettingsProvider::endLoading()
{
    m_confirmTimer->stop();
    m_loading = false;
    emit changed();
}

void RoomGroupSettingsProvider::onSynced(const matrix::SyncUpdate &update)
{
    if (!update.sync || !syncCarriesPowerLevels(*update.sync, m_roomId))
        return;
    // Also changes made by other members while the screen is open.
    readPermissions();
    endLoading();
}

QCoro::Task<> RoomGroupSettingsProvider::editPowerLevel(RoomPermission row, PermissionRole role)
{
    const auto *room = m_client ? m_client->room(m_roomId) : nullptr;
    if (!room || !RoomPowerReading(*room, m_client->userId()).mayChangePowerLevels())
        throw RoomPermissionChangePermissionDeniedError();
    auto alive = m_alive;
    m_loading = true;
    emit changed();
    try {
        const auto *event = room->stateEvent(QStringLiteral("m.room.power_levels"));
        const auto content = powerLevelsWithPermission(event ? event->content.object() : QJsonObject(), row, role);
        if (!content)
            throw RoomPermissionChangeError(QStringLiteral("The group has no power levels to change."));
        QPointer<matrix::MatrixClient> client = m_client;
        co_await client->setRoomState(m_roomId, QStringLiteral("m.room.power_levels"), QString(), *content);
        if (*alive && m_loading)
            m_confirmTimer->start(kConfirmWait);
    } catch (...) {
        if (!*alive)
            co_return;
        endLoading();
        throw;
    }
}

} // namespace quelt::room
