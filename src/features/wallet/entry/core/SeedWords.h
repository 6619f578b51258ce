#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quelt::wallet {

// The twelve-word phrases a user types or pastes to import a wallet, checked
// against the wallet core's word list.
namespace SeedWords {

inline constexpr int WordCount = 12;
// A first field longer than this holds a pasted phrase.
inline constexpr int PasteThreshold = 15;
// Longer clipboard texts are not read as a phrase.
inline constexpr int MaxPasteLength = 4096;

// A word is valid when the word list's hints for it contain it as it is
// (so capitals and blanks make a word invalid).
bool isValid(const QString &word);
// The suggestions for a field's text: none for an empty text, and none when
// the text is already the only word that fits.
QStringList suggestions(const QString &text);
// The positions of the words that are not valid, in order.
QList<int> invalidIndexes(const QStringList &words);
// The words of a pasted text: runs of white space count as one blank, every
// blank, "|", ";", ",", ":" and "." separates, and the parts are lower-cased.
// Exactly twelve valid words, or nothing (an empty part between two
// separators, as in "a, b", is a part too).
std::optional<QStringList> parsePasted(const QString &text);

} // namespace SeedWords

} // namespace quelt::wallet
