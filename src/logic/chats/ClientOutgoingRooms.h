#pragma once

#include "IOutgoingRooms.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace quelt::matrix {
class MatrixClient;
}

namespace quelt {

// The outgoing rooms of the accounts manager's active client.
class ClientOutgoingRooms final : public IOutgoingRooms {
public:
    // `activeClient` may answer null or throw while there is no client.
    explicit ClientOutgoingRooms(std::function<matrix::MatrixClient *()> activeClient);
    ~ClientOutgoingRooms() override;

    std::shared_ptr<IOutgoingAccount> activeAccount() override;
    void watch(Watchers watchers) override;
    // The active client may have changed: follows the new one (its rooms
    // loading, its homeserver's health) and tells the watchers once it is
    // ready.
    void followActiveClient();

private:
    matrix::MatrixClient *client() const;

    std::function<matrix::MatrixClient *()> m_activeClient;
    Watchers m_watchers;
    QPointer<matrix::MatrixClient> m_followed;
    // Owns the connections to the followed client.
    std::unique_ptr<QObject> m_links;
};

} // namespace quelt
