#pragma once

#include <QString>
#include <QStringList>

namespace quelt::webrtc {

// GStreamer's one-time set-up for the process (gst_init), done on first use
// by every object of the layer.
class GstRuntime {
public:
    static void ensureInitialised();
    // Whether the set-up has run in this process.
    static bool isInitialised();
    // The names among `elements` that no installed plugin provides.
    static QStringList missingElements(const QStringList &elements);
};

} // namespace quelt::webrtc
