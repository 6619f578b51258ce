// What the timeline and the list builder name only in code the fuzz target
// never runs: the client calls of a timeline that follows a client (opening,
// paging, withdrawing typing) and the sending queue of pending messages. The
// target's timelines follow no client and its lists have no sending queue,
// so reaching any of these is a fault of the target.
#include "ChatSendingManager.h"
#include "MatrixClient.h"

#include <cstdlib>

namespace quelt::matrix {

Room *MatrixClient::room(const QString &) const { std::abort(); }

QCoro::Task<QList<MatrixEvent>> MatrixClient::storedTimeline(QString, int, int) { std::abort(); }

QCoro::Task<RoomMessages> MatrixClient::getRoomMessages(QString, QString, Direction, int, QJsonObject, QString)
{
    std::abort();
}

QCoro::Task<EventContext> MatrixClient::getEventContext(QString, QString, int, QJsonObject) { std::abort(); }

QCoro::Task<> MatrixClient::setTyping(QString, bool, std::chrono::milliseconds) { std::abort(); }

} // namespace quelt::matrix

namespace quelt {

ProcessingMessageComplete completeFromMessage(matrix::MatrixEvent, const IProcessingMessage &, matrix::MatrixEvent, bool)
{
    std::abort();
}

ProcessingMessageComplete ChatSendingManager::completeSent(matrix::MatrixEvent, const IProcessingMessage &,
                                                           matrix::MatrixEvent, bool)
{
    std::abort();
}

void ChatSendingManager::removeResolved(const matrix::MatrixEvent &) { std::abort(); }

} // namespace quelt
