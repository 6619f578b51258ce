#pragma once

#include <QString>

namespace quelt {

// Markdown source turned into the text a reader sees (emphasis marks, link
// targets, heading and quote markers removed), for places that show no
// formatting.
class MarkdownText {
public:
    static QString toPlainText(const QString &markdown);
};

} // namespace quelt
