#pragma once

#include "HtmlSanitizer.h"
#include "MessageBlocks.h"

namespace quelt {

// A cleaned message body (HtmlSanitizer) as blocks to draw. Lists keep the
// numbers their "start" gives; images stand as blocks of their own; a
// table, code block or image inside a table cell shows as the cell's text.
MessageBlocks htmlBlocks(const HtmlNode &body);

// The whole road of a formatted body: cleaned, bare addresses linked,
// turned into blocks.
MessageBlocks htmlMessageBlocks(const QString &html);

} // namespace quelt
