#pragma once

#include "SynapseEverBot.h"

#include <QCoroTask>
#include <QHash>
#include <QString>

namespace quelt {

// The homeserver's AI bots.
class ISynapseEverBotsRepository {
public:
    virtual ~ISynapseEverBotsRepository() = default;
    // Fetches the bot list again; a failure keeps the previous one.
    virtual QCoro::Task<> reload() = 0;
    // By name; of two bots with one name the later one.
    virtual QHash<QString, SynapseEverBot> bots() const = 0;
};

} // namespace quelt
