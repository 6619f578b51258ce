#include "GstRuntime.h"

#include <gst/gst.h>

#include <mutex>

namespace quelt::webrtc {

void GstRuntime::ensureInitialised()
{
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

bool GstRuntime::isInitialised() { return gst_is_initialized(); }

QStringList GstRuntime::missingElements(const QStringList &elements)
{
    ensureInitialised();
    QStringList missing;
    for (const QString &name : elements) {
        GstElementFactory *factory = gst_element_factory_find(name.toUtf8().constData());
        if (!factory)
            missing.append(name);
        else
            gst_object_unref(factory);
    }
    return missing;
}

} // namespace quelt::webrtc
