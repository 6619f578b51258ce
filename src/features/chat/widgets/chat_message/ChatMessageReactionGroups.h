#pragma once

#include "ChatUiModel.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

#include <optional>

namespace quelt {

// The chips under a message, worked out from its reactions: one golden chip
// per donation currency (network and symbol), then one chip per emoji key,
// each in the order first seen. Donations are their senders' claims about a
// transfer: they are summed and shown, never treated as verified.
// The emoji groups point into the grouped list, which must outlive them.
struct ChatMessageReactionGroups {
    struct Emoji {
        QString key;
        QList<const ChatUiModelReaction *> reactions;
    };
    struct Donations {
        QString key; // network "_" symbol
        QList<DonateReaction> donations;
    };

    QList<Donations> donations;
    QList<Emoji> emojis;
    // The keys the signed-in user reacted with.
    QSet<QString> ownKeys;

    // A reaction whose key starts with "donate" and whose event is a
    // "m.quelt.wallet.donate" message is a donation; one whose donation
    // fields are missing, or whose amount is not a plain decimal number, is
    // dropped. Every other reaction with a key is an emoji chip, "donate…"
    // keys too.
    static ChatMessageReactionGroups group(const QList<ChatUiModelReaction> &reactions, const QString &ownUserId);

    // A donation amount as a number: digits, optionally a point and more
    // digits, nothing else (no sign, exponent, blanks, "nan" or "inf");
    // none for anything else or a value too large to be finite.
    static std::optional<double> parseAmount(QStringView text);

    // The chip's text for the donations of one currency: the total with at
    // most three decimals and no trailing zeros ("1.5", "2", "0.25"), or
    // "<0.01" below one hundredth. Amounts that do not parse count nothing.
    static QString sumText(const QList<DonateReaction> &donations);

    // The donation whose icon the chip shows: the first that has one, else
    // the first.
    static const DonateReaction *withIcon(const QList<DonateReaction> &donations);
};

} // namespace quelt
