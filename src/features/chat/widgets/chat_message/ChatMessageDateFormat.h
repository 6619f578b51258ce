#pragma once

#include <QDateTime>
#include <QObject>
#include <QQmlEngine>

namespace quelt {

// The time of a message as the current locale writes hours of the 24-hour
// day and minutes (the "Hm" skeleton: "09:05" in English, "9:05" in
// Spanish). The locale's formatter is built once and reused.
class ChatMessageDateFormat : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE QString time(const QDateTime &time) const;
};

} // namespace quelt
