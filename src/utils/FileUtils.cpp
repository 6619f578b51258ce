#include "FileUtils.h"

#include "Intl.h"
#include "S.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace quelt {

QString FileUtils::sizeInHumanReadableString(qint64 bytes)
{
    if (bytes < 1024)
        return S().file_size_bytes(std::max<qint64>(bytes, 0));
    // The figure as it will read: a value that rounds up to 1024 of one unit
    // is one of the next ("1 MB", never "1024 KB").
    const auto shown = [](double value) {
        return value < 9.95 ? std::round(value * 10) / 10 : std::round(value);
    };
    double value = double(bytes) / 1024;
    int unit = 0;
    while (unit < 2 && shown(value) >= 1024) {
        value /= 1024;
        ++unit;
    }
    const double figure = shown(value);
    // The decimal separator of the language the texts are in.
    QLocale locale(texts::Intl::defaultLocale());
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    const QString number = figure == std::floor(figure) ? locale.toString(qint64(figure))
                                                        : locale.toString(figure, 'f', 1);
    switch (unit) {
    case 0:
        return S().file_size_kb(number);
    case 1:
        return S().file_size_mb(number);
    default:
        return S().file_size_gb(number);
    }
}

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
