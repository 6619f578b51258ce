#pragma once

#include "MessageTextRendering.h"

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace quelt {

class ViewModelFactories;

// What message texts reach outside themselves: opening a tapped link,
// handing a link to the system's browser, the clipboard, the homeserver's
// media for pictures and the permalink prefixes that mark mentions. One per
// signed-in scope; views take it from a ViewModelProvider.
class MessageTextEnvironment : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its view-model factory")
    Q_PROPERTY(QString matrixPermalinkPrefix READ matrixPermalinkPrefix CONSTANT FINAL)
    Q_PROPERTY(QString appPermalinkPrefix READ appPermalinkPrefix CONSTANT FINAL)

public:
    static inline const QString factoryName = QStringLiteral("message_text_environment");
    static void registerFactory(ViewModelFactories &factories);

    struct Parts {
        // The deep-link handling first, else the system.
        std::function<void(const QString &url)> launch;
        // The system's handler for a web or mail link; false when it failed.
        std::function<bool(const QUrl &url)> openExternally;
        // An mxc address as an address on the homeserver's media; empty for
        // anything else.
        std::function<QUrl(const QString &mxc)> mediaAddress;
        MentionPrefixes mentions;
    };

    explicit MessageTextEnvironment(Parts parts, QObject *parent = nullptr);

    QString matrixPermalinkPrefix() const { return m_parts.mentions.matrix; }
    QString appPermalinkPrefix() const { return m_parts.mentions.app; }
    const MentionPrefixes &mentions() const { return m_parts.mentions; }

    Q_INVOKABLE void launch(const QString &url) const;
    // Only web and mail links go to the system, past the deep-link
    // handling; anything else is refused (false).
    Q_INVOKABLE bool openInBrowser(const QString &url) const;
    Q_INVOKABLE void copyText(const QString &text) const;
    // The picture source of an mxc address through the authenticated image
    // loader; empty for any other address, so no remote picture is fetched.
    Q_INVOKABLE QString imageSource(const QString &address) const;

private:
    Parts m_parts;
};

} // namespace quelt
