#pragma once

namespace quelt {

// What the application's lifecycle needs of the wallet layer's helper: to
// dispose the wallet repository hub and every native wallet-core object it
// owns.
class IKestromHelper {
public:
    virtual ~IKestromHelper() = default;
    virtual void dispose() = 0;
};

} // namespace quelt
