#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quelt {

class ChatsNavigationRepository;

// The page a click on a notification opens: it opens the notified room
// through the chat navigation, or answers that the page must go home (no
// room, or one the account does not know).
class RoomNavigationModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit RoomNavigationModel(QObject *parent = nullptr);

    // True when the room is being opened; false: go home instead.
    Q_INVOKABLE bool open(const QString &roomId);

private:
    std::shared_ptr<ChatsNavigationRepository> m_navigation;
};

} // namespace quelt
