#include "FormatStyle.h"

#include <QMetaEnum>

namespace quelt::chat {

std::optional<QString> FormatStyle::text() const
{
    if (const auto *s = std::get_if<QString>(&data))
        return *s;
    return std::nullopt;
}

QString formatStyleTypeName(FormatStyleType type)
{
    return QString::fromLatin1(QMetaEnum::fromType<FormatStyleType>().valueToKey(int(type)));
}

QString formatStyleToString(const FormatStyle &style)
{
    QString data = QStringLiteral("null");
    if (const auto text = style.text())
        data = *text;
    else if (const MentionUser *user = style.mentionUser())
        data = QStringLiteral("MentionUser(%1, %2)").arg(user->displayText, user->link);
    return QStringLiteral("[Type: FormatStyleType.%1, Data: %2]").arg(formatStyleTypeName(style.type), data);
}

const QList<FormatStyleType> &allFormatStylesTypes()
{
    static const QList<FormatStyleType> all = [] {
        QList<FormatStyleType> list;
        for (int i = 0; i <= int(FormatStyleType::reply); ++i)
            list.append(FormatStyleType(i));
        return list;
    }();
    return all;
}

bool isFormatHeader(FormatStyleType type)
{
    return type == FormatStyleType::h1 || type == FormatStyleType::h2 || type == FormatStyleType::h3;
}

bool isInvisibleStyle(FormatStyleType type)
{
    return type == FormatStyleType::reply || type == FormatStyleType::mention || type == FormatStyleType::unknown
           || type == FormatStyleType::lineBreak;
}

const QList<FormatStyleType> &visibleStyles()
{
    static const QList<FormatStyleType> visible = [] {
        QList<FormatStyleType> list;
        for (FormatStyleType type : allFormatStylesTypes()) {
            if (!isInvisibleStyle(type))
                list.append(type);
        }
        return list;
    }();
    return visible;
}

} // namespace quelt::chat
