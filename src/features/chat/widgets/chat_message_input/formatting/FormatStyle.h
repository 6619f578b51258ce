#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <variant>

namespace quelt::chat {

namespace FormatStyleTypeNs {
Q_NAMESPACE
QML_NAMED_ELEMENT(FormatStyleType)

// The kinds of formatting the composer keeps, in a fixed order (the order is
// the members' index).
enum class FormatStyleType {
    regular,     // no formatting; as a requested style, "remove all formatting"
    bold,
    italic,
    underline,
    lineThrough,
    h1,
    h2,
    h3,
    code,
    link,        // data: the target address
    spoiler,     // data: "true" while revealed in the editor, else "false"
    mention,     // data: a MentionUser
    lineBreak,   // a line break read from HTML; never stored as a tag
    unknown,     // an HTML element without a style of its own
    reply,       // the reply quote of a formatted body; dropped when read
};
Q_ENUM_NS(FormatStyleType)
} // namespace FormatStyleTypeNs

using FormatStyleTypeNs::FormatStyleType;

// A room member named in the composer: the text shown for the mention and
// the permalink the HTML body links to.
struct MentionUser {
    QString displayText;
    QString link;

    bool operator==(const MentionUser &) const = default;
};

// The style a tag carries. `data` is absent for most types.
struct FormatStyle {
    using Data = std::variant<std::monostate, QString, MentionUser>;

    FormatStyleType type = FormatStyleType::regular;
    Data data;

    static FormatStyle simple(FormatStyleType type) { return FormatStyle{type, {}}; }
    static FormatStyle link(const QString &address) { return FormatStyle{FormatStyleType::link, address}; }
    static FormatStyle spoiler(bool revealed)
    {
        return FormatStyle{FormatStyleType::spoiler, revealed ? QStringLiteral("true") : QStringLiteral("false")};
    }
    static FormatStyle mention(MentionUser user) { return FormatStyle{FormatStyleType::mention, std::move(user)}; }

    // The text data (link address, spoiler flag), if any.
    std::optional<QString> text() const;
    const MentionUser *mentionUser() const { return std::get_if<MentionUser>(&data); }

    bool operator==(const FormatStyle &) const = default;
};

// "bold", "h1", … : the member's name.
QString formatStyleTypeName(FormatStyleType type);
// "[Type: FormatStyleType.link, Data: https://…]"
QString formatStyleToString(const FormatStyle &style);

// The fixed sets of style types.
const QList<FormatStyleType> &allFormatStylesTypes();
// The formatting bar's buttons, in index order.
const QList<FormatStyleType> &visibleStyles();
bool isFormatHeader(FormatStyleType type);
bool isInvisibleStyle(FormatStyleType type);

} // namespace quelt::chat
