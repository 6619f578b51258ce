#pragma once

#include <QString>

namespace quelt {

// Makes the ids of picked items (random, version 4) and the names of camera
// photos (time-based, version 1). Stateless: one constant generator is shared
// through the service locator.
class UuidGenerator {
public:
    QString v4() const;
    // 100 ns ticks since 1582-10-15 with a random clock sequence and a random
    // node id (multicast bit set, as for ids without a network card behind
    // them).
    QString v1() const;
};

} // namespace quelt
