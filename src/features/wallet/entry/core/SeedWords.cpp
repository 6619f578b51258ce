/*
 * Checks and splits seed phrases, with the hints from Mnemonic as the only source of words.
 * parsePasted cuts the text into parts, lower-cases them and puts each through isValid, while the
 * other functions take the typed text as it stands.
 */
#include "SeedWords.h"

#include <Mnemonic.h>

namespace quelt::wallet::SeedWords {

using walletcore::keystore::Mnemonic;

namespace {

bool isSeparator(QChar c)
{
    return c.isSpace() || c == u'|' || c == u';' || c == u',' || c == u':' || c == u'.';
}

} // namespace

bool isValid(const QString &word)
{
    return !word.isEmpty() && Mnemonic::getHints(word).contains(word);
}

QStringList suggestions(const QString &text)
{
    if (text.isEmpty())
        return {};
    QStringList hints = Mnemonic::getHints(text);
    // With two or more hints the list is returned even when it contains the text itself.
    if (hints.size() == 1 && hints.first() == text)
        return {};
    return hints;
}

QList<int> invalidIndexes(const QStringList &words)
{
    QList<int> out;
    for (int i = 0; i < words.size(); ++i) {
        if (!isValid(words.at(i)))
            out.append(i);
    }
    return out;
}

std::optional<QStringList> parsePasted(const QString &text)
{
    if (text.isEmpty() || text.size() > MaxPasteLength)
        return std::nullopt;
    QStringList parts;
    QString current;
    bool inSpaceRun = false;
    for (const QChar c : text) {
        if (c.isSpace()) {
            // A run of white space is one blank, so one separator.
            if (!inSpaceRun) {
                parts.append(current);
                current.clear();
            }
            inSpaceRun = true;
            continue;
        }
        inSpaceRun = false;
        // In "a, b" the comma closes "a" and the blank then closes an empty part, so three parts
        // result.
        if (isSeparator(c)) {
            parts.append(current);
            current.clear();
            if (parts.size() > WordCount)
                return std::nullopt;
            continue;
        }
        current.append(c);
    }
    // The last word has no separator after it, so it is added here. A blank after the twelfth word
    // therefore leaves an empty thirteenth part, and the text is refused.
    parts.append(current);
    if (parts.size() != WordCount)
        return std::nullopt;
    for (QString &part : parts) {
        part = part.toLower();
        if (!isValid(part))
            return std::nullopt;
    }
    return parts;
}

} // namespace quelt::wallet::SeedWords
