/*
 * Hands the pending bubbles' layout and size texts to QML by forwarding each call to plain C++
 * functions; it holds no state, so calls may come in any order.
 */
#include "ChatMessageProcessingRules.h"
#include "FileSizes.h"

#include "ChatMessageProcessing.h"
#include "FileUtils.h"

namespace quelt {

QList<int> ChatMessageProcessingRules::corners(const QString &kind, bool wide, bool sameSenderAbove,
                                               bool sameSenderBelow) const
{
    return ChatMessageProcessing::corners(kind, wide, sameSenderAbove, sameSenderBelow);
}

QString ChatMessageProcessingRules::sizeText(qint64 bytes) const
{
    return texts::FileSizes::sizeInHumanReadableString(bytes);
}

} // namespace quelt
