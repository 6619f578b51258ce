#pragma once

#include "ChatUiModel.h"

#include <QString>

namespace quelt {

// One line per item, for golden files and debugging: the top items nearest
// the centre first, a "centre" line, then the bottom items.
//   message <id> [edited] [reactions=<key>,...] [threads=<n>]
//   pending <id> <state>    system <id>    groupcall <id>    usercall <id>
//   title <date text> <id>
QString describeItem(const ChatUiModel &item);
QString describeItems(const MessageUiModels &models);

} // namespace quelt
