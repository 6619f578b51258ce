#include "FileUtils.h"

#include <algorithm>

namespace quelt {

std::optional<QString> FileUtils::getExtension(const QString &path)
{
    QString name = path;
    const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (slash >= 0)
        name = name.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot names a hidden file, not an extension.
    if (dot <= 0)
        return std::nullopt;
    const QString extension = name.mid(dot);
    if (extension.size() < 2)
        return std::nullopt;
    return extension.mid(1);
}

const QRegularExpression &FileUtils::fileNameSanitizeRegExp()
{
    // Letters of any script, ASCII word characters, white space (the same set
    // as JavaScript's \s) and a fixed list of punctuation survive.
    static const QRegularExpression re(
        QStringLiteral("[^\\p{L}A-Za-z0-9_\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}"
                       "\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}()\\[\\]{}|+%#:;^'`~<>$&.,!?*_-]"),
        QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

QString FileUtils::removeDangerousCharacters(const QString &fileName)
{
    QString out = fileName;
    out.remove(fileNameSanitizeRegExp());
    return out;
}

} // namespace quelt
