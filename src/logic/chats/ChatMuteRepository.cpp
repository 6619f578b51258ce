#include "ChatMuteRepository.h"

#include "MatrixClient.h"

#include <QLoggingCategory>

namespace quelt {

Q_LOGGING_CATEGORY(lcMute, "quelt.chats.mute")

namespace {

QCoro::Task<> applyMute(QPointer<matrix::MatrixClient> client, QString roomId, bool muted)
{
    try {
        if (client)
            co_await client->setRoomMuted(roomId, muted);
    } catch (const std::exception &error) {
        qCWarning(lcMute) << "changing the room's notifications failed:" << error.what();
    }
}

} // namespace

ChatMuteRepository::ChatMuteRepository(matrix::MatrixClient &client) : m_client(&client) {}

bool ChatMuteRepository::toggleMuteRoom(const QString &roomId)
{
    if (!m_client)
        return false;
    const bool mute = !m_client->isRoomMuted(roomId);
    applyMute(m_client, roomId, mute);
    return mute;
}

} // namespace quelt
