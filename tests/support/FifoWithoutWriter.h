#pragma once

// A named pipe no one writes to, as a user could pick in a file dialog: a
// program that opens it for reading and reads to its end waits for ever. So
// that such a program fails a test instead of hanging it, a watcher lets the
// reader go (opens the writing end and closes it at once, an empty end) once
// `release` has passed; it stops as soon as the pipe is destroyed.

#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quelt::test {

class FifoWithoutWriter {
public:
    explicit FifoWithoutWriter(QString path, std::chrono::milliseconds release = std::chrono::seconds(20))
        : m_path(std::move(path))
    {
        const QByteArray native = m_path.toLocal8Bit();
        m_made = ::mkfifo(native.constData(), 0600) == 0;
        if (!m_made)
            return;
        m_watcher = std::thread([this, native, release] {
            std::unique_lock lock(m_mutex);
            if (m_stop.wait_for(lock, release, [this] { return m_stopping; }))
                return;
            // Opens only when a reader is waiting on the other end.
            const int fd = ::open(native.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        });
    }
    ~FifoWithoutWriter()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_stop.notify_all();
        if (m_watcher.joinable())
            m_watcher.join();
        if (m_made)
            ::unlink(m_path.toLocal8Bit().constData());
    }
    FifoWithoutWriter(const FifoWithoutWriter &) = delete;
    FifoWithoutWriter &operator=(const FifoWithoutWriter &) = delete;

    bool made() const { return m_made; }
    const QString &path() const { return m_path; }

private:
    QString m_path;
    bool m_made = false;
    std::mutex m_mutex;
    std::condition_variable m_stop;
    bool m_stopping = false;
    std::thread m_watcher;
};

} // namespace quelt::test
