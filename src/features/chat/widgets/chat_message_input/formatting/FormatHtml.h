#pragma once

#include "FormatNode.h"

#include <QString>
#include <QStringView>

namespace quelt::chat::format_html {

// The Matrix HTML of a formatted text. Characters that HTML gives a meaning
// (&, <, > in text; also " in attribute values) are escaped, line feeds
// become <br>. A mention is written as a link to its member with the
// mention's display text, whatever characters it covers in the editor.
QString toHtml(const FormatNodes &nodes, QStringView text);

struct Parsed {
    QString text;
    FormatNodes nodes;
};

// Reads a formatted body back into text and a format tree. The reply quote
// is dropped; elements without a style of their own keep their content as
// `unknown` spans. Elements nested deeper than `kMaxNestingDepth` add no
// further spans: their text is kept as plain text of the deepest span.
Parsed fromHtml(const QString &html);

inline constexpr int kMaxNestingDepth = 64;

QString escapeText(QStringView text);
QString escapeAttribute(QStringView text);

} // namespace quelt::chat::format_html
