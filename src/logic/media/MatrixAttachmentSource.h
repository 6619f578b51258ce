#pragma once

#include "IAttachmentSource.h"

#include <QJsonObject>

#include <functional>

namespace quelt {

namespace matrix {
class MatrixClient;
}

// Media of message events through the active client: plain media by its
// address, encrypted media (a room with end-to-end encryption) decrypted and
// checked against its hash before it is accepted.
class MatrixAttachmentSource : public IAttachmentSource {
public:
    explicit MatrixAttachmentSource(std::function<matrix::MatrixClient *()> activeClient);

    QCoro::Task<DownloadedFile> thumbnail(matrix::MatrixEvent event) override;
    QCoro::Task<DownloadedFile> attachment(matrix::MatrixEvent event) override;
    // Streamed by the client into the file, decrypted piece by piece.
    QCoro::Task<QString> save(matrix::MatrixEvent event, bool thumbnail, AttachmentPathFor pathFor) override;

private:
    matrix::MatrixClient &client() const;

    std::function<matrix::MatrixClient *()> m_activeClient;
};

} // namespace quelt
