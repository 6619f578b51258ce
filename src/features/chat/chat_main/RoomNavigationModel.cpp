#include "RoomNavigationModel.h"

#include "ChatsNavigationRepository.h"
#include "Matrix.h"
#include "MatrixClient.h"
#include "ResolverScope.h"

namespace quelt {

RoomNavigationModel::RoomNavigationModel(QObject *parent) : QObject(parent) {}

bool RoomNavigationModel::open(const QString &roomId)
{
    Resolver *resolver = ResolverScope::find(this);
    if (roomId.isEmpty() || !resolver)
        return false;
    auto matrix = resolver->resolveOrNull<Matrix>();
    m_navigation = resolver->resolveOrNull<ChatsNavigationRepository>();
    if (!matrix || matrix->clientNames().isEmpty() || !m_navigation || !matrix->client()->room(roomId))
        return false;
    auto task = m_navigation->navigateToRoom(roomId);
    Q_UNUSED(task);
    return true;
}

} // namespace quelt
