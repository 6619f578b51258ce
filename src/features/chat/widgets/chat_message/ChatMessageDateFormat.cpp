#include "ChatMessageDateFormat.h"

#include "DateFormatter.h"

#include <QHash>
#include <QLocale>

#include <memory>

namespace quelt {

QString ChatMessageDateFormat::time(const QDateTime &time) const
{
    if (!time.isValid())
        return {};
    // One formatter per locale: the language may change while running.
    thread_local QHash<QString, std::shared_ptr<DateFormatter>> formatters;
    const QString name = QLocale().name();
    auto &formatter = formatters[name];
    if (!formatter)
        formatter = std::make_shared<DateFormatter>(DateFormatter::Kind::Skeleton, QStringLiteral("Hm"), QString());
    return formatter->format(time);
}

} // namespace quelt
