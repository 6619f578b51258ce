/*
 * Gathers the services a list of chat rows needs and builds the context its rows are shown with.
 * The struct mostly holds plain pointers, so their lifetime rests on the shared pointers put into
 * the caller's list.
 */
#include "ChatRoomRowServices.h"

#include "ChatMuteRepository.h"
#include "Clock.h"
#include "DraftMessageRepository.h"
#include "IChatsNavigation.h"
#include "Matrix.h"
#include "MatrixClient.h"
#include "MatrixErrorHandler.h"
#include "ResolverScope.h"
#include "SignedInViewBridge.h"

namespace quelt {

ChatRoomRowServices ChatRoomRowServices::resolve(Resolver &resolver, std::vector<std::shared_ptr<void>> &held)
{
    ChatRoomRowServices services;
    auto chats = resolver.resolveOrNull<AllChatsProvider>();
    auto drafts = resolver.resolveOrNull<DraftMessageRepository>();
    auto mute = resolver.resolveOrNull<IChatMuteRepository>();
    auto navigation = resolver.resolveOrNull<IChatsNavigation>();
    auto clock = resolver.resolveOrNull<Clock>();
    auto matrix = resolver.resolveOrNull<Matrix>();
    auto bridge = resolver.resolveOrNull<SignedInViewBridge>();
    held.insert(held.end(), {chats, drafts, mute, navigation, clock, matrix, bridge});
    services.chats = chats.get();
    services.drafts = drafts.get();
    services.mute = mute.get();
    services.navigation = navigation.get();
    services.clock = clock.get();
    if (matrix && !matrix->clientNames().isEmpty())
        services.client = matrix->client();
    // The handler is built on a reference to the bridge. The deleter captures the bridge, which
    // therefore lives until the last copy of the handler is gone.
    if (bridge)
        services.errors = std::shared_ptr<NetworkErrorHandler>(createMatrixErrorHandler(*bridge).release(),
                                                               [bridge](NetworkErrorHandler *h) { delete h; });
    return services;
}

void ChatRoomRowServices::useSystemClockIfNone()
{
    if (!clock)
        clock = &Clock::system();
}

ChatRoomItemContext ChatRoomRowServices::rowContext(const ChatRoomItemTexts &texts) const
{
    ChatRoomItemContext context;
    context.drafts = drafts ? &drafts->drafts() : nullptr;
    // The clock is used unchecked, so one must be set or useSystemClockIfNone() called first.
    // Drafts may be absent.
    context.now = clock->now().toLocalTime();
    // Only the address is kept: the texts must outlive the context.
    context.texts = &texts;
    return context;
}

} // namespace quelt
