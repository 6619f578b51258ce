#pragma once

#include "MessageBlocks.h"

namespace quelt {

// A markdown text in GitHub's dialect (tables, strike-through, autolinks,
// task lists) as blocks to draw. Ordered lists count from 1 whatever number
// the text starts them with; a single line break inside a paragraph stays a
// line break; raw HTML is shown as the text it is, never interpreted.
MessageBlocks markdownBlocks(const QString &markdown);

} // namespace quelt
