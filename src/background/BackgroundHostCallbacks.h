#pragma once

#include "IBinaryMessenger.h"

#include <QString>

namespace quelt::background {

// What the host tells the window side, each on its own channel
// "<prefix>.background.BackgroundHostCallbacks.<callback>", in the standard
// encoding. Every callback is answered with an empty list, or with
// [code, message, details] when the handler throws (code "error" and the
// failure's text for anything that is not a PlatformException).
class BackgroundHostCallbacks {
public:
    virtual ~BackgroundHostCallbacks() = default;

    // The host's background service has started.
    virtual void afterOpening() = 0;
    // The host's background service has stopped.
    virtual void afterClosing() = 0;

    // Registers the callbacks' handlers on the messenger; null removes them.
    static void setUp(IBinaryMessenger &messenger, BackgroundHostCallbacks *callbacks);
    static QString channelName(const QString &callback);
};

} // namespace quelt::background
