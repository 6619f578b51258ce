#pragma once

#include "ChatUiModel.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace quelt {

// One line per item, for golden files and debugging: the top items nearest
// the centre first, a "centre" line, then the bottom items.
//   message <id> [edited] [reactions=<key>,...] [threads=<n>]
//   pending <id> <state>    system <id>    groupcall <id>    usercall <id>
//   title <date text> <id>
QString describeItem(const ChatUiModel &item);
QString describeItems(const MessageUiModels &models);

// The items of a timeline fixture: {"room_id", "own_user_id", "events"
// (room events, oldest first), "bottom" (events below the centre),
// "show_system_events", "thread_root" (a thread list's root id)}. Events
// that cannot be read are skipped and named in `skipped` when given.
QString describeFixture(const QJsonObject &fixture, QStringList *skipped = nullptr);

} // namespace quelt
