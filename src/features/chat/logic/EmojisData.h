#pragma once

#include "EmojiCatalogue.h"

#include <QList>

namespace quelt {

// Entries point into the catalogue the provider was made with.
using EmojiList = QList<const emoji::Emoji *>;

// One section of a picker: a category with its entries in catalogue order.
struct EmojiSection {
    emoji::EmojiCategory category = emoji::EmojiCategory::SmileysAndEmotion;
    EmojiList emojis;

    bool operator==(const EmojiSection &) const = default;
};

// What the emoji picker shows.
struct EmojisData {
    EmojiList favorites;
    EmojiList recent;
    QList<EmojiSection> categories;

    // True when the three lists of both have the same lengths: the picker
    // recomputes its section offsets only when this is false.
    bool compareSize(const EmojisData &other) const;
};

// What the reaction picker shows.
struct ReactionsData {
    EmojiList recent;
    QList<EmojiSection> categories;

    bool compareSize(const ReactionsData &other) const;
};

} // namespace quelt
