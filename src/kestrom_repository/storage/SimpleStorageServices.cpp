#include "SimpleStorageServices.h"

#include "JsonContainer.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSimpleStores, "quelt.wallet.stores")

namespace quelt::kestrom {

QCoro::Task<void> ContainerOnlyStorageService::init()
{
    if (m_opensAtInit)
        m_containers.open(m_container);
    co_return;
}

QCoro::Task<void> ContainerOnlyStorageService::clear()
{
    json::JsonContainer &container = m_containers.open(m_container);
    container.erase();
    // The emptied container stays in memory and reaches the file with the
    // next write that succeeds.
    if (!container.flush())
        qCWarning(lcSimpleStores) << "clearing" << m_container << "did not reach its file yet";
    co_return;
}

} // namespace quelt::kestrom
