#include "LogEverErrorHandler.h"

#include "Logger.h"
#include "SynapseEverRepository.h"

namespace quelt {

void LogEverErrorHandler::handleError(const QString &where, std::exception_ptr error)
{
    // The failure texts of these repositories name statuses and shapes, never
    // the answer's content, so they are safe to log.
    qCWarning(lcSynapseEver).noquote() << where << "failed:" << Logger::describe(error);
}

} // namespace quelt
