#include "ChatMessageProcessingRules.h"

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
    return FileUtils::sizeInHumanReadableString(bytes);
}

} // namespace quelt
