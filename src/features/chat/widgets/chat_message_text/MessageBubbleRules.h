#pragma once

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace quelt {

// The rules the regular and markdown bubbles share: which event a bubble
// replies to and its corner radii.
class MessageBubbleRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit MessageBubbleRules(QObject *parent = nullptr) : QObject(parent) {}

    // The replied event of a message. Every bubble reads a plain reply
    // relation; the own regular bubble (`fullRules`) also reads the reply
    // inside an edit's new content, and a relation that says it is no
    // fallback ("is_falling_back": false). Empty for none.
    Q_INVOKABLE static QString replyEventId(const QVariantMap &content, bool fullRules);

    // The message's plain body is drawn as markdown (see
    // ChatMessageUtils::eventWithMd).
    Q_INVOKABLE static bool isMarkdown(const QVariantMap &content);

    // [top-left, top-right, bottom-left, bottom-right]; 8 marks the
    // sender's side of a run of messages, 16 elsewhere.
    Q_INVOKABLE static QList<int> corners(bool own, bool markdown, bool ownOnLeft, bool joinedAbove,
                                          bool joinedBelow);
};

} // namespace quelt
