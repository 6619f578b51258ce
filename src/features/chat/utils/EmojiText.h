#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quelt {

// Draws texts with their emojis in the colour-emoji fonts:
//   Text { textFormat: Text.RichText; text: EmojiText.richText(message) }
class EmojiText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QStringList fontFamilies READ fontFamilies CONSTANT FINAL)

public:
    explicit EmojiText(QObject *parent = nullptr) : QObject(parent) {}

    // The text as rich text: plain runs escaped, emoji runs in the emoji fonts.
    Q_INVOKABLE QString richText(const QString &text) const;
    // The emoji font family first, then its fallbacks.
    QStringList fontFamilies() const;
};

} // namespace quelt
