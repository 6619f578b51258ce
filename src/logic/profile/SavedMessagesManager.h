#pragma once

#include "ISavedMessagesManager.h"

#include <QString>

#include <chrono>
#include <memory>

namespace quelt {

namespace matrix {
class MatrixClient;
class Room;
}

// The saved-messages room is a private, encrypted, favourite direct chat with
// the user alone. One manager lives per signed-in scope and creates the room
// at most once, even when that attempt failed half-way.
class SavedMessagesManager : public ISavedMessagesManager {
public:
    static constexpr std::chrono::milliseconds roomsLoadedLimit{30'000};
    static inline const QString avatarResource =
        QStringLiteral(":/quelt_logic_profile/assets/saved_messages_avatar.png");

    explicit SavedMessagesManager(matrix::MatrixClient &client) : m_client(client) {}
    ~SavedMessagesManager() override { *m_alive = false; }

    QCoro::Task<> checkSavedMessagesRoom() override;

    matrix::Room *findSavedMessagesRoom() const;

private:
    QCoro::Task<QString> createRoom();
    // The default picture's address on the server, or empty when the
    // upload failed (printed, not raised).
    QCoro::Task<QString> uploadPicture();
    QCoro::Task<> setDefaultPicture(QString roomId);

    matrix::MatrixClient &m_client;
    bool m_tried = false;
    // A check waits on the server for seconds: the scope, or its client, may
    // end meanwhile, and the check then stops where it is.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

};

} // namespace quelt
