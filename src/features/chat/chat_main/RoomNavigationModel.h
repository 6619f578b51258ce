#pragma once

#include "IChatListRows.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quelt {

class IChatsNavigation;

// The page a click on a notification opens: it opens the notified room
// through the chat navigation, or answers that the page must go home (no
// room, or one the account's chat list does not have).
class RoomNavigationModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit RoomNavigationModel(QObject *parent = nullptr);

    // True when the room is being opened (finished() follows); false: go
    // home instead.
    Q_INVOKABLE bool open(const QString &roomId);

signals:
    // The navigation ended: the room's conversation replaced the page, or it
    // was not opened (the navigation was busy, or it failed and said why).
    void finished();

private:
    static QCoro::Task<> run(QPointer<RoomNavigationModel> self, std::shared_ptr<IChatsNavigation> navigation,
                             ChatListRow row);
};

} // namespace quelt
