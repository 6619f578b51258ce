#pragma once

#include "ISafeFileOpener.h"

#include <functional>
#include <memory>

namespace quelt {

class IUrlOpener;

// ISafeFileOpener over the system's URL opener. A file goes to
// `<account folder>/<hash of its bytes>/<clean base name>`: the same bytes
// under the same name land on the same path, while two different files with
// one name never overwrite each other. Copies are owner-only and never
// executable.
class SafeFileOpener : public ISafeFileOpener {
public:
    // Base names are cut to this many UTF-8 bytes (file systems allow 255).
    static constexpr int kMaxNameBytes = 200;

    // `accountFolder` answers the signed-in account's folder for opened files,
    // empty when nobody is signed in.
    SafeFileOpener(std::function<QString()> accountFolder, std::shared_ptr<IUrlOpener> urlOpener);

    QCoro::Task<SafeFileOpenResult> openBytes(QByteArray bytes, QString fileName) override;
    QCoro::Task<SafeFileOpenResult> openFile(QString sourcePath, QString fileName) override;
    QCoro::Task<SafeFileSaveResult> saveCopy(QString sourcePath, QString targetPath) override;

    // The last path segment of `fileName` (either slash separates), without
    // control, format or separator characters, without leading dots or
    // spaces and trailing dots or spaces, cut to kMaxNameBytes keeping a
    // short extension; "file" when nothing is left.
    static QString safeFileName(const QString &fileName);
    // The MIME type that makes a file runnable by the desktop, judged by its
    // name and by its leading bytes; empty when it is neither.
    static QString runnableType(const QString &fileName, const QByteArray &bytes);

private:
    // Bytes held already, or (with an empty `bytes`) a file read in pieces.
    struct CopySourceOf {
        QByteArray bytes;
        QString path;
    };
    QCoro::Task<SafeFileOpenResult> writeAndOpen(QString folder, CopySourceOf from, QString fileName);

    std::function<QString()> m_accountFolder;
    std::shared_ptr<IUrlOpener> m_urlOpener;
};

} // namespace quelt
