#include "KeyEncoding.h"

namespace quelt::matrix {

QString KeyEncoding::toBase64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::OmitTrailingEquals));
}

QString KeyEncoding::toBase64(QByteArrayView bytes)
{
    return toBase64(QByteArray::fromRawData(bytes.data(), bytes.size()));
}

std::optional<QByteArray> KeyEncoding::fromBase64(const QString &text)
{
    auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return std::move(result.decoded);
}

} // namespace quelt::matrix
