#pragma once

#include "MatrixStore.h"
#include "ProcessingMessage.h"

#include <optional>

namespace quelt {

// A pending item as the account's outbox keeps it, and back. The record
// holds everything needed to send the item again after a restart: its
// text and HTML, its file (the path of the outbox's copy, or bytes in the
// record's blob as an earlier version wrote them; the thumbnail inline),
// its reply, edit and thread targets, its transaction id and the message
// it belongs to.
namespace OutboxCodec {

struct Entry {
    ProcessingMessageData data;
    QString messageUuid; // the hand-over the item came from
    bool failed = false;
    SendFailure failure = SendFailure::none;
    qint64 order = 0;
};

matrix::OutboxRecord toRecord(const ProcessingMessageData &data, const QString &messageUuid, bool failed = false,
                              SendFailure failure = SendFailure::none);
// nullopt for a record this program cannot read (it is then left alone).
std::optional<Entry> fromRecord(const matrix::OutboxRecord &record);

} // namespace OutboxCodec

} // namespace quelt
