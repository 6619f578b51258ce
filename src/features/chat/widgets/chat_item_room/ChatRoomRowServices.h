#pragma once

#include "ChatRoomItemView.h"

#include <QPointer>

#include <memory>
#include <vector>

namespace quelt::matrix {
class MatrixClient;
}

namespace quelt {

class AllChatsProvider;
class Clock;
class DraftMessageRepository;
class IChatMuteRepository;
class IChatsNavigation;
class NetworkErrorHandler;
class Resolver;

// What a list of chat rows works with: the chat list, drafts, muting,
// navigation, the client rooms are left through, and the clock the rows'
// times are shown against.
struct ChatRoomRowServices {
    AllChatsProvider *chats = nullptr;
    DraftMessageRepository *drafts = nullptr;
    IChatMuteRepository *mute = nullptr;
    IChatsNavigation *navigation = nullptr;
    // Signing out deletes the client while the view may still show.
    QPointer<matrix::MatrixClient> client;
    std::shared_ptr<NetworkErrorHandler> errors;
    Clock *clock = nullptr;

    // Finds them through `resolver`; `held` keeps what it found alive for
    // as long as the list that asked.
    static ChatRoomRowServices resolve(Resolver &resolver, std::vector<std::shared_ptr<void>> &held);

    // The system clock where none was given.
    void useSystemClockIfNone();
    // How a row is shown now: with the drafts and the clock's time.
    ChatRoomItemContext rowContext(const ChatRoomItemTexts &texts) const;
};

} // namespace quelt
