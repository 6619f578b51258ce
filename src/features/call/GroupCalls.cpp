/*
 * Looks up the group call manager through the resolver found for this object and emits
 * managerChanged only when there is one.
 */
#include "GroupCalls.h"

#include "GroupCallManager.h"

#include "ResolverScope.h"

namespace quelt::call {

GroupCalls::GroupCalls(QObject *parent) : QObject(parent) {}

GroupCalls::~GroupCalls() = default;

void GroupCalls::componentComplete()
{
    if (Resolver *resolver = ResolverScope::find(this))
        m_manager = resolver->resolveOrNull<GroupCallManager>();
    if (m_manager)
        emit managerChanged();
}

} // namespace quelt::call
