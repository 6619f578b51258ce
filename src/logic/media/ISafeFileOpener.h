#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <variant>

namespace quelt {

// Why a file could not be opened or saved; the view turns it into a message.
enum class SafeFileError {
    NoAccount,     // nobody is signed in, so there is no folder to write to
    CannotRead,    // the downloaded file is gone or is not a regular file
    CannotWrite,   // the copy could not be written
    NoApplication, // the system found no program to open it
};

// The file was written and handed to the system's default program.
struct SafeFileOpened {
    QString path;
};
// The file was written but not opened: the desktop would run it (a launcher,
// a script, a program). The view offers saving it instead.
struct SafeFileRefused {
    QString path;
    QString mimeType;
};
struct SafeFileFailed {
    SafeFileError error;
};
using SafeFileOpenResult = std::variant<SafeFileOpened, SafeFileRefused, SafeFileFailed>;

struct SafeFileSaved {
    QString path;
};
using SafeFileSaveResult = std::variant<SafeFileSaved, SafeFileFailed>;

// Opens attachment files with the system's programs without letting a sender
// choose where a file lands or make the desktop run it. Files are written
// into the signed-in account's folder of the attachment cache, which is
// emptied when the account signs out, under the cleaned base name of the
// sender's file name. Writing happens on a worker; results come back on the
// calling thread.
class ISafeFileOpener {
public:
    virtual ~ISafeFileOpener() = default;
    // Writes `bytes` as `fileName` and opens it unless it is runnable.
    virtual QCoro::Task<SafeFileOpenResult> openBytes(QByteArray bytes, QString fileName) = 0;
    // The same for a file already on disk (a downloaded attachment): it is
    // copied first, so the name and mode of the copy are ours.
    virtual QCoro::Task<SafeFileOpenResult> openFile(QString sourcePath, QString fileName) = 0;
    // Copies a file on disk (a downloaded attachment) to a path the user
    // chose in a save dialog, piece by piece: however large it is, it is
    // never held whole, and a copy that fails leaves nothing at the target.
    virtual QCoro::Task<SafeFileSaveResult> saveCopy(QString sourcePath, QString targetPath) = 0;
};

} // namespace quelt
