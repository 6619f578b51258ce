#pragma once

// What the subscribed wallet and contract wrappers share: the transport
// they were subscribed on (its handle in the core, its read/write lock and
// its disposed flag), current-value subjects for their event streams, and
// the polling hint the core gives.

#include "CoreHandle.h"

#include <AsyncReadWriteLock.h>
#include <Transport.h>
#include <JsonRecord.h>

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quelt::kestrom {

// One network transport as the wrappers see it: its handle in the core, and
// the read/write lock and disposed flag of the network transport behind it
// (or its own, for a transport that has none). Calls that read through it
// take the read side; replacing or disposing it takes the write side and
// then marks it disposed. A holder of the read side must not call into the
// network transport's own locked operations: a writer queued in between
// would wait for the holder, and the call for the writer.
class CoreTransport {
public:
    explicit CoreTransport(CoreHandle transportBox) : box_(transportBox) {}
    CoreTransport(CoreHandle transportBox, std::shared_ptr<walletcore::transport::Transport> network)
        : box_(transportBox), network_(std::move(network))
    {
    }
    CoreTransport(const CoreTransport &) = delete;
    CoreTransport &operator=(const CoreTransport &) = delete;

    CoreHandle transportBox() const { return box_; }
    bool disposed() const { return disposed_ || (network_ && network_->disposed()); }
    void markDisposed() { disposed_ = true; }
    walletcore::transport::AsyncReadWriteLock &lock() { return network_ ? network_->lock() : lock_; }

private:
    CoreHandle box_;
    std::shared_ptr<walletcore::transport::Transport> network_;
    bool disposed_ = false;
    walletcore::transport::AsyncReadWriteLock lock_;
};

// The core's hint on how to poll an account, in the core's order.
enum class PollingMethod { manual, reliable };

// Reads the core's answer (the member's index); anything else is a type
// error.
PollingMethod pollingMethodFromJson(const std::string &json);
QString pollingMethodName(PollingMethod method);

// A subject that keeps its latest event and replays it to each new
// listener. Once closed it takes nothing more: add() answers false.
template <typename T>
class Subject {
public:
    using Listener = std::function<void(const T &)>;

    bool add(T value)
    {
        if (closed_)
            return false;
        latest_ = std::move(value);
        // Listeners may add more listeners; walk a copy.
        const auto listeners = listeners_;
        for (const auto &[id, listener] : listeners)
            listener(*latest_);
        return true;
    }
    // Hears the latest event at once (when there is one) and every later
    // one; answers an id for unlisten().
    int listen(Listener listener)
    {
        const int id = nextId_++;
        listeners_.emplace_back(id, listener);
        if (latest_)
            listener(*latest_);
        return id;
    }
    // The same, and `onClosed` runs once when the subject closes while the
    // listener is still there (the stream has ended).
    int listen(Listener listener, std::function<void()> onClosed)
    {
        const int id = listen(std::move(listener));
        if (closed_) {
            onClosed();
            return id;
        }
        closeListeners_.emplace_back(id, std::move(onClosed));
        return id;
    }
    void unlisten(int id)
    {
        std::erase_if(listeners_, [id](const auto &entry) { return entry.first == id; });
        std::erase_if(closeListeners_, [id](const auto &entry) { return entry.first == id; });
    }
    void close()
    {
        closed_ = true;
        listeners_.clear();
        const auto ended = std::move(closeListeners_);
        closeListeners_.clear();
        for (const auto &[id, onClosed] : ended)
            onClosed();
    }
    bool isClosed() const { return closed_; }
    const std::optional<T> &latest() const { return latest_; }

private:
    std::optional<T> latest_;
    std::vector<std::pair<int, Listener>> listeners_;
    std::vector<std::pair<int, std::function<void()>>> closeListeners_;
    int nextId_ = 1;
    bool closed_ = false;
};

// A bare tick of a field-updates stream.
struct Tick {
    bool operator==(const Tick &) const = default;
};

// A value read before the wrapper set it: a programming error naming the
// field.
class UnsetFieldError : public std::logic_error {
public:
    explicit UnsetFieldError(const std::string &field) : std::logic_error(field + " is read before it is set") {}
};

template <typename T>
const T &requireSet(const std::optional<T> &value, const char *field)
{
    if (!value)
        throw UnsetFieldError(field);
    return *value;
}

walletcore::Json parseCoreJson(const std::string &json, const char *record);
// A core answer that is one JSON text.
QString readCoreText(const std::string &json, const char *record);
// One element of a two-element JSON array.
const walletcore::Json &pairElement(const walletcore::Json &json, std::size_t index, const char *record);

// Takes the transport's read side for a call that makes or reads a core
// object on it; a disposed transport fails with CoreReleasedError (and the
// read side is let go).
QCoro::Task<walletcore::transport::AsyncReadWriteLock::Hold> readLiveTransport(CoreTransport &transport);

} // namespace quelt::kestrom
