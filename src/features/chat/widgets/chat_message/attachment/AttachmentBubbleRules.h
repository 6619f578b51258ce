#pragma once

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace quelt {

// What the attachment bubbles decide from a message's content: which bubble
// draws it, the file row's text and icon, and the corner radii.
class AttachmentBubbleRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit AttachmentBubbleRules(QObject *parent = nullptr) : QObject(parent) {}

    // A media message (image, file, audio, video) whose content carries its
    // media (a "url" or an encrypted "file").
    Q_INVOKABLE static bool hasAttachment(const QVariantMap &content);
    // An attachment whose MIME type says image: the image bubble draws it.
    Q_INVOKABLE static bool isImage(const QVariantMap &content);
    // Any other attachment: a file row in a regular bubble.
    Q_INVOKABLE static bool isFile(const QVariantMap &content);
    // The file row shows the thumbnail (with a download mark) when the
    // event has one of an image type; a document icon otherwise.
    Q_INVOKABLE static bool hasImageThumbnail(const QVariantMap &content);
    // The file row's first line: the body, or the formatted text without
    // its reply fallback; for a file normally its name.
    Q_INVOKABLE static QString title(const QVariantMap &content);
    // "info"."size" as "1.5 KB"; empty when missing or not a byte count.
    Q_INVOKABLE static QString sizeText(const QVariantMap &content);

    // [top-left, top-right, bottom-left, bottom-right]. The outer side is
    // the left for others' messages and own messages laid out on the left.
    // The image: top outer 8 when joined above; bottom outer 8 only when
    // nothing is drawn under it and joined below; inner corners 16.
    Q_INVOKABLE static QList<int> imageCorners(bool own, bool leftAligned, bool joinedTop, bool joinedBottom,
                                               bool noInfo);
    // The bubble box and the placeholder: outer corners 8 when joined on
    // that side.
    Q_INVOKABLE static QList<int> bubbleCorners(bool own, bool leftAligned, bool joinedTop, bool joinedBottom);
};

} // namespace quelt
