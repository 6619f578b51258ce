#pragma once

#include "IEverErrorHandler.h"
#include "ISynapseEverBotsRepository.h"

#include <functional>
#include <memory>

namespace quelt {

class ISynapseEverRepository;

// ISynapseEverBotsRepository over the blockchain-extension client, which is
// looked up at every reload: a wallet layer started after this repository
// was made is used from the next reload on. The constructor starts the first
// reload without waiting. Lives on the UI thread.
class SynapseEverBotsRepository final : public ISynapseEverBotsRepository {
public:
    // Null while the wallet layer has not started.
    using ApiLookup = std::function<std::shared_ptr<ISynapseEverRepository>()>;

    SynapseEverBotsRepository(ApiLookup api, std::shared_ptr<IEverErrorHandler> errorHandler);

    QCoro::Task<> reload() override;
    QHash<QString, SynapseEverBot> bots() const override { return m_state->bots; }

private:
    struct State {
        QHash<QString, SynapseEverBot> bots;
    };
    static QCoro::Task<> load(std::shared_ptr<ISynapseEverRepository> api,
                              std::shared_ptr<IEverErrorHandler> errorHandler, std::weak_ptr<State> state);

    ApiLookup m_api;
    std::shared_ptr<IEverErrorHandler> m_errorHandler;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace quelt
