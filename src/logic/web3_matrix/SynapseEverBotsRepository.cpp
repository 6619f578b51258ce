#include "SynapseEverBotsRepository.h"

#include "ISynapseEverRepository.h"
#include "LogEverErrorHandler.h"

namespace quelt {

SynapseEverBotsRepository::SynapseEverBotsRepository(ApiLookup api, std::shared_ptr<IEverErrorHandler> errorHandler)
    : m_api(std::move(api)),
      m_errorHandler(errorHandler ? std::move(errorHandler) : std::make_shared<LogEverErrorHandler>())
{
    auto first = reload();
    Q_UNUSED(first);
}

QCoro::Task<> SynapseEverBotsRepository::reload()
{
    return load(m_api ? m_api() : nullptr, m_errorHandler, m_state);
}

QCoro::Task<> SynapseEverBotsRepository::load(std::shared_ptr<ISynapseEverRepository> api,
                                              std::shared_ptr<IEverErrorHandler> errorHandler,
                                              std::weak_ptr<State> state)
{
    QHash<QString, SynapseEverBot> byName;
    try {
        if (api) {
            const QList<SynapseEverBot> list = co_await api->bots();
            for (const SynapseEverBot &bot : list)
                byName.insert(bot.name, bot);
        }
    } catch (...) {
        errorHandler->handleError(QStringLiteral("SynapseEverBotsRepository.reload"), std::current_exception());
        co_return;
    }
    if (auto alive = state.lock())
        alive->bots = std::move(byName);
}

} // namespace quelt
