/*
 * Looks a room id up in the chat list's rows and starts the navigation to the first match,
 * answering at once whether it did. The result of the navigation itself comes later, as
 * finished().
 */
#include "RoomNavigationModel.h"

#include "IChatListRows.h"
#include "IChatsNavigation.h"
#include "ResolverScope.h"

namespace quelt {

RoomNavigationModel::RoomNavigationModel(QObject *parent) : QObject(parent) {}

bool RoomNavigationModel::open(const QString &roomId)
{
    Resolver *resolver = ResolverScope::find(this);
    if (roomId.isEmpty() || !resolver)
        return false;
    auto rows = resolver->resolveOrNull<IChatListRows>();
    auto navigation = resolver->resolveOrNull<IChatsNavigation>();
    if (!rows || !navigation)
        return false;
    for (const ChatListRow &row : rows->chatRows()) {
        if (row.roomId == roomId) {
            auto task = run(this, navigation, row);
            Q_UNUSED(task);
            return true;
        }
    }
    return false;
}

QCoro::Task<> RoomNavigationModel::run(QPointer<RoomNavigationModel> self, std::shared_ptr<IChatsNavigation> navigation,
                                       ChatListRow row)
{
    // The frame holds its own copy of the row and a share of the navigation, since the model may
    // be gone on resuming.
    co_await navigation->navigateToLocalChat(row);
    if (self)
        emit self->finished();
}

} // namespace quelt
