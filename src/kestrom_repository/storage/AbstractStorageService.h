#pragma once

#include <QCoroTask>

namespace quelt::kestrom {

// A store of the wallet layer: loaded at start-up, erased at sign-out.
class AbstractStorageService {
public:
    virtual ~AbstractStorageService() = default;
    // Opens the store's containers or domains, reads them and publishes the
    // first values.
    virtual QCoro::Task<void> init() = 0;
    // Erases the store's data and publishes the emptied values.
    virtual QCoro::Task<void> clear() = 0;
};

} // namespace quelt::kestrom
