#pragma once

#include <QRegularExpression>
#include <QString>

#include <optional>

namespace quelt {

class FileUtils {
public:
    // The extension of the last path segment without its dot ("photo.JPG" ->
    // "JPG"), or nothing when the name has none or only a dot.
    static std::optional<QString> getExtension(const QString &path);

    // Drops characters that make a file name awkward to show or send (slashes,
    // quotes, emoji, control characters...). This is a cosmetic clean-up for a
    // suggested name, NOT a path guard: the result may still be "..", a
    // reserved device name or contain ':' '<' '>' '*' '?' '|'. Code that writes
    // a file must choose the directory itself and check the final path.
    static QString removeDangerousCharacters(const QString &fileName);

    static const QRegularExpression &fileNameSanitizeRegExp();
};

} // namespace quelt
