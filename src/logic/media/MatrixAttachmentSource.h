#pragma once

#include "IAttachmentSource.h"

#include <QJsonObject>

#include <functional>

namespace quelt {

namespace matrix {
class MatrixClient;
}

// Media of message events through the active client: plain media by its
// address, encrypted media (a room with end-to-end encryption) checked
// against its hash, then decrypted.
class MatrixAttachmentSource : public IAttachmentSource {
public:
    explicit MatrixAttachmentSource(std::function<matrix::MatrixClient *()> activeClient);

    QCoro::Task<DownloadedFile> thumbnail(matrix::MatrixEvent event) override;
    QCoro::Task<DownloadedFile> attachment(matrix::MatrixEvent event) override;

private:
    matrix::MatrixClient &client() const;

    std::function<matrix::MatrixClient *()> m_activeClient;
};

} // namespace quelt
