#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quelt::sendmanager {

// The QML side of one send: WalletSendHost.qml derives from it and pushes
// the popups; the send waits on these signals.
class WalletSendHostBase : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(WalletSendHostBase)
public:
    using QObject::QObject;
signals:
    // A send page's popup went away (whatever closed it).
    void pageClosed();
    // The choice went away: the chosen kind, or "" when closed without one.
    void choiceClosed(const QString &kind);
    // An alert this host showed went away.
    void alertClosed();
};

} // namespace quelt::sendmanager
