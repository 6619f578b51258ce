#pragma once

#include <QPointer>
#include <QString>

namespace quelt::matrix {
class MatrixClient;
}

namespace quelt {

// The room mute toggle of the chat rows and conversation menus. A room is
// muted while its push rules say not to notify at all.
class IChatMuteRepository {
public:
    virtual ~IChatMuteRepository() = default;
    // Unmutes a muted room (false) or mutes any other (true). The change goes
    // to the homeserver without being waited for; a failure is logged.
    virtual bool toggleMuteRoom(const QString &roomId) = 0;
};

class ChatMuteRepository final : public IChatMuteRepository {
public:
    explicit ChatMuteRepository(matrix::MatrixClient &client);

    bool toggleMuteRoom(const QString &roomId) override;

private:
    QPointer<matrix::MatrixClient> m_client;
};

} // namespace quelt
