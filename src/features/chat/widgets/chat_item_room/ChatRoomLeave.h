#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>

namespace quelt::matrix {
class MatrixClient;
}

namespace quelt {

class NetworkErrorHandler;

// Leaves a room and waits (kLeaveSyncWait at most) until a sync lists it
// again, so the chat list has dropped its row when this ends. A room the
// server refuses to let the user leave ("M_FORBIDDEN": the user is no longer
// in it there) is recorded as left on this device. Any other failure ends
// the wait and goes to `errors`; nothing is thrown.
constexpr std::chrono::milliseconds kLeaveSyncWait{30'000};
QCoro::Task<> leaveChatRoom(QPointer<matrix::MatrixClient> client, QString roomId,
                            std::shared_ptr<NetworkErrorHandler> errors);

} // namespace quelt
