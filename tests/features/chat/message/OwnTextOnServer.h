#pragma once

// The message list over a signed-in client: one text of ours in a room of its
// own, as the server gives it back, shown as the list's only item.

#include "Await.h"
#include "ChatMessagesListBinding.h"
#include "ClientRoomEventSource.h"

#include <MatrixClient.h>

#include <memory>
#include <optional>

namespace quelt::test {

struct PostedText {
    QString roomId;
    // As the server gives it back; none when it does not.
    std::optional<matrix::MatrixEvent> event;
};

// Creates a private room as `client` and sends the text `body` in it.
inline PostedText postInNewRoom(matrix::MatrixClient &client, const QString &body)
{
    matrix::CreateRoomRequest create;
    create.preset = QStringLiteral("private_chat");
    PostedText posted;
    posted.roomId = await(client.createRoom(create));
    const QString eventId =
        await(client.sendRoomEvent(posted.roomId, "m.room.message", {{"msgtype", "m.text"}, {"body", body}}));
    posted.event = await(ClientRoomEventSource(client).event(posted.roomId, eventId));
    return posted;
}

// Shows `event` as the only item of `binding`'s list, for the user of
// `client`, and has the binding follow `roomId` on that client.
inline void showAlone(ChatMessagesListBinding &binding, matrix::MatrixClient &client, const QString &roomId,
                      const matrix::MatrixEvent &event)
{
    binding.setViewModel(nullptr, client.userId());
    binding.listModel()->setItems({.topItems = {ChatMessageUiModel{.event = std::make_shared<const matrix::MatrixEvent>(event)}}});
    binding.followRoom(&client, roomId);
}

} // namespace quelt::test
