#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quelt {

// Small rules the send views share.
class WalletSendRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // A picture address from chain metadata that may be fetched: https with
    // a host and no user name or password in it. Anything else (http, file,
    // qrc, data, image providers) would let a stranger's metadata reach
    // local files, the app's own providers or a plain-text request.
    Q_INVOKABLE static bool isFetchablePicture(const QString &address);
};

} // namespace quelt
