#include "IAttachmentSource.h"

#include "MediaFileWriter.h"

#include <stdexcept>

namespace quelt {

QCoro::Task<QString> IAttachmentSource::save(matrix::MatrixEvent event, bool thumbnail, AttachmentPathFor pathFor)
{
    DownloadedFile file;
    if (thumbnail)
        file = co_await this->thumbnail(std::move(event));
    else
        file = co_await attachment(std::move(event));
    const QString path = pathFor(file.fileName);
    matrix::MediaFileWriter writer(path);
    if (!writer.write(file.bytes) || !writer.commit())
        throw std::runtime_error("cannot write to the attachment cache");
    co_return path;
}

} // namespace quelt
