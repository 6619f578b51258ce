#pragma once

#include "FormatNode.h"

#include <QStringView>

namespace quelt::chat::format_tree {

// The operations that keep a format tree in step with its text. Positions
// and lengths are UTF-16 code units; `listStart` is the text position of the
// first node of the list given.

// Inserts `count` characters at `position`. Text inside a span joins the
// span; text at either edge of a span, or between two spans, stays outside
// it. A position no node reaches changes nothing.
void insertCharacters(FormatNodes &list, int count, int position, int listStart = 0);

// Removes the characters start … start + count − 1 from the nodes of the list
// from `index` on (the node at `index` starting at `nodeStart`). Deleting
// exactly a span's characters removes the span; deleting part of it shrinks
// it. The only node of a list is never removed, only emptied.
void removeCharacters(FormatNodes &list, int count, int start, std::size_t index = 0, int nodeStart = 0);

// Applies a style other than `regular` over a range. Applying a type the
// range already has changes nothing; there is no toggling.
void applyStyle(FormatNodes &list, int length, int start, const FormatStyle &style, int listStart = 0);

// Makes a range plain at every depth.
void removeFormatting(FormatNodes &list, int length, int start);

// Unwraps every heading that no longer covers whole lines of `text`.
void cleanupHeaders(FormatNodes &list, QStringView text, int listStart = 0);

// Merges neighbouring text nodes in every list of the tree.
void mergeTextNodes(FormatNodes &list);

// True when the range begins at the start of a line and ends at the end of
// a line. Positions past the end of the text count as the end.
bool checkLine(int length, int start, QStringView text);

// True when no node of the top-level list is a tag.
bool isRegular(const FormatNodes &list);

} // namespace quelt::chat::format_tree
