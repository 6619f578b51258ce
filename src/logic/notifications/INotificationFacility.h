#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

namespace quelt {

// One toast: its slot id (a newer toast with the same id replaces the older),
// the texts and the payload it hands back when clicked.
struct ToastRequest {
    quint32 id = 0;
    QString title;
    QString body;
    QString payload;
};

// The operating system's toast facility.
class INotificationFacility {
public:
    using ClickHandler = std::function<void(const QString &payload)>;

    virtual ~INotificationFacility() = default;
    // Shows (or replaces) a toast; fails when the system refuses it.
    virtual QCoro::Task<> show(ToastRequest request) = 0;
    // Toasts shown by this process that are still on screen.
    virtual int activeCount() const = 0;
    // Removes every toast of this process; does not wait for the system.
    virtual void removeAll() = 0;
    // Called with the toast's payload when the user clicks one.
    virtual void setClickHandler(ClickHandler handler) = 0;
};

} // namespace quelt
