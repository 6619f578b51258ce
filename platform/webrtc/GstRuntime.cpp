#include "GstRuntime.h"

#include <gst/gst.h>

#include <mutex>

namespace quelt::webrtc {

void GstRuntime::ensureInitialised()
{
    static std::once_flag once;
    std::call_once(once, [] {
        gst_init(nullptr, nullptr);
        // GStreamer's streaming threads come from GLib's shared thread
        // pool, and a call's do DTLS and SRTP through OpenSSL. GLib ends a
        // pool thread that stayed idle for a while; OpenSSL frees a thread's
        // state when that thread ends, and at process exit frees the state
        // of every thread in its own clean-up, so a pool thread ending while
        // the process exits frees that state twice (glibc: "double free or
        // corruption"). Idle pool threads are kept instead; the next call
        // runs on them again.
        g_thread_pool_set_max_unused_threads(-1);
        g_thread_pool_set_max_idle_time(0);
    });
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
