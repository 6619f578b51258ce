#pragma once

#include "IOutgoingRooms.h"

#include <functional>

namespace quelt::matrix {
class MatrixClient;
}

namespace quelt {

// The outgoing rooms of the accounts manager's active client.
class ClientOutgoingRooms final : public IOutgoingRooms {
public:
    // `activeClient` may answer null or throw while there is no client.
    explicit ClientOutgoingRooms(std::function<matrix::MatrixClient *()> activeClient);

    QString newTransactionId() override;
    std::shared_ptr<IOutgoingRoom> room(const QString &roomId) override;

private:
    matrix::MatrixClient *client() const;

    std::function<matrix::MatrixClient *()> m_activeClient;
};

} // namespace quelt
