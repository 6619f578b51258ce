/*
 * Runs the leave as a coroutine with three outcomes: left, left only on this device, or failed.
 * The request picks the outcome, and a failing local leave can still turn it into failed. Only a
 * failure reaches the error handler; the other two go on to the sync wait.
 */
#include "ChatRoomLeave.h"

#include "MatrixClient.h"
#include "MatrixException.h"
#include "NetworkErrorHandler.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcChatLeave, "quelt.chats.leave")

namespace quelt {

namespace {

enum class LeaveOutcome { Left, LeftLocally, Failed };

} // namespace

QCoro::Task<> leaveChatRoom(QPointer<matrix::MatrixClient> client, QString roomId,
                            std::shared_ptr<NetworkErrorHandler> errors)
{
    if (!client)
        co_return;
    // Set up before the request goes out, so a sync that lists the room while the leave is still
    // running is not missed.
    auto waiter = client->expectRoomInSync(roomId);
    LeaveOutcome outcome = LeaveOutcome::Left;
    std::exception_ptr failure;
    try {
        co_await client->leaveRoom(roomId);
    } catch (const matrix::MatrixException &e) {
        outcome = e.errcode() == QLatin1String("M_FORBIDDEN") ? LeaveOutcome::LeftLocally : LeaveOutcome::Failed;
        failure = std::current_exception();
    } catch (...) {
        outcome = LeaveOutcome::Failed;
        failure = std::current_exception();
    }
    if (outcome == LeaveOutcome::LeftLocally) {
        qCInfo(lcChatLeave) << "the server no longer has the user in the room; it is left on this device";
        // The client may have been deleted during the awaited request, so it is checked again;
        // when it is gone the local leave is skipped.
        try {
            if (client)
                co_await client->applyLocalLeave(roomId);
        } catch (...) {
            outcome = LeaveOutcome::Failed;
            failure = std::current_exception();
        }
    }
    if (outcome == LeaveOutcome::Failed) {
        qCWarning(lcChatLeave) << "leaving a room failed";
        if (errors)
            errors->handleError(failure);
        co_return;
    }
    const bool listed = co_await waiter->wait(kLeaveSyncWait);
    if (!listed)
        qCInfo(lcChatLeave) << "no sync listed the left room in time";
}

} // namespace quelt
