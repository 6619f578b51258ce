#pragma once

#include <QFile>

namespace quelt::test {

// The process's resident memory as the kernel counts it, and its peak since
// the last reset (Linux: /proc/self/status, reset through clear_refs).
class PeakMemory {
public:
    // Starts a new peak from what is resident now; false when the kernel
    // does not let the peak be reset.
    static bool reset()
    {
        QFile refs(QStringLiteral("/proc/self/clear_refs"));
        return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
    }
    static qint64 currentBytes() { return field("VmRSS:"); }
    static qint64 peakBytes() { return field("VmHWM:"); }

private:
    static qint64 field(const char *name)
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith(name))
                return line.mid(qsizetype(qstrlen(name))).trimmed().split(' ').value(0).toLongLong() * 1024;
        return -1;
    }
};

} // namespace quelt::test
