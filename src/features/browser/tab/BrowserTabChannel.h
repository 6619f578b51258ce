#pragma once

// A tab's one object on its web channel, "kestromWebviewHandler": the page's
// provider script posts each call as a JSON text and hears every answer on
// `reply`. Page scripts reach this object too, with anything at all, so it
// passes texts on and judges nothing itself.

#include <QObject>
#include <QString>

#include <functional>

namespace quelt::browser {

class BrowserTabChannel final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    std::function<void(const QString &message)> onPost;

    Q_INVOKABLE void post(const QString &message)
    {
        if (onPost)
            onPost(message);
    }

Q_SIGNALS:
    void reply(const QString &message);
};

} // namespace quelt::browser
