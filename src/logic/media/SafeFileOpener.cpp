#include "SafeFileOpener.h"

#include "AttachmentFileBuilder.h"
#include "IUrlOpener.h"
#include "PrivateFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QUrl>
#include <QtConcurrent>

#include <QCoroFuture>

Q_LOGGING_CATEGORY(lcSafeOpen, "quelt.media.open")

namespace quelt {

namespace {

// Types whose default action on a desktop is to run them, install them or
// start a program from them. Scripts of most languages (shell, Python, Perl,
// Ruby, Lua, JavaScript, ...) are kinds of application/x-executable in the
// shared MIME database, so that entry covers them too.
const QStringList &runnableTypes()
{
    static const QStringList types{
        QStringLiteral("application/x-executable"),
        QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-pie-executable"),
        QStringLiteral("application/x-shellscript"),
        QStringLiteral("application/x-desktop"),
        QStringLiteral("application/x-ms-dos-executable"),
        QStringLiteral("application/x-ms-ne-executable"),
        QStringLiteral("application/x-msdownload"),
        QStringLiteral("application/vnd.microsoft.portable-executable"),
        QStringLiteral("application/x-msi"),
        QStringLiteral("application/x-ms-shortcut"),
        QStringLiteral("application/x-bat"),
        QStringLiteral("application/x-pef-executable"),
        QStringLiteral("application/x-java-archive"),
        QStringLiteral("application/x-java-jnlp-file"),
        QStringLiteral("application/x-python-bytecode"),
        QStringLiteral("application/vnd.appimage"),
        QStringLiteral("application/x-iso9660-appimage"),
        QStringLiteral("application/vnd.flatpak"),
        QStringLiteral("application/vnd.flatpak.ref"),
        QStringLiteral("application/vnd.flatpak.repo"),
        QStringLiteral("application/vnd.snap"),
        QStringLiteral("application/vnd.debian.binary-package"),
        QStringLiteral("application/x-rpm"),
        QStringLiteral("text/vbscript"),
    };
    return types;
}

// Extensions a desktop with a compatibility layer (Wine) or a script host
// runs, though the shared MIME database may not know them.
bool hasRunnableExtension(const QString &fileName)
{
    static const QStringList extensions{
        QStringLiteral("exe"), QStringLiteral("com"), QStringLiteral("scr"), QStringLiteral("pif"),
        QStringLiteral("bat"), QStringLiteral("cmd"), QStringLiteral("ps1"), QStringLiteral("vbs"),
        QStringLiteral("vbe"), QStringLiteral("wsf"), QStringLiteral("msi"), QStringLiteral("lnk"),
        QStringLiteral("desktop"), QStringLiteral("sh"), QStringLiteral("run"), QStringLiteral("appimage"),
        QStringLiteral("jar"), QStringLiteral("command"),
    };
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && extensions.contains(fileName.mid(dot + 1).toLower());
}

bool isRunnable(const QMimeType &type)
{
    if (!type.isValid())
        return false;
    for (const QString &runnable : runnableTypes()) {
        if (type.inherits(runnable))
            return true;
    }
    return false;
}

// Characters that never belong in a name we write: controls, invisible
// format characters (bidirectional overrides can make "gpj.exe" read as
// "exe.jpg"), line and paragraph separators and stray surrogates.
bool droppedFromName(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Surrogate:
        return true;
    default:
        return false;
    }
}

bool replacedInName(QChar c)
{
    static const QString reserved = QStringLiteral(":*?\"<>|");
    return reserved.contains(c);
}

// Cuts `text` to at most `maxBytes` of UTF-8 without splitting a character.
QString cutToBytes(const QString &text, int maxBytes)
{
    QString out;
    int bytes = 0;
    for (int i = 0; i < text.size(); ++i) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const QString piece = pair ? text.mid(i, 2) : text.mid(i, 1);
        const int size = int(piece.toUtf8().size());
        if (bytes + size > maxBytes)
            break;
        out += piece;
        bytes += size;
        if (pair)
            ++i;
    }
    return out;
}

struct Written {
    QString path;
    QString runnable;
    bool ok = false;
    // The source file could not be read (as opposed to the copy written).
    bool unreadable = false;
};

bool inside(const QString &path, const QString &folder)
{
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    const QString canonicalPath = QFileInfo(path).canonicalFilePath();
    return !canonicalFolder.isEmpty() && canonicalPath.startsWith(canonicalFolder + QLatin1Char('/'));
}

// What a copy is made from: bytes held already, or a file on disk that is
// read in pieces and never held whole.
struct CopySource {
    QByteArray bytes;
    QString path;
};

constexpr qint64 kCopyPiece = 256 * 1024;
// Enough of a file's start to judge its type by content (magic numbers and
// interpreter lines sit well inside it).
constexpr qint64 kJudgedHead = 256 * 1024;

bool copyPieces(QFile &in, QSaveFile &out)
{
    QByteArray piece(kCopyPiece, Qt::Uninitialized);
    while (true) {
        const qint64 read = in.read(piece.data(), kCopyPiece);
        if (read < 0)
            return false;
        if (read == 0)
            return true;
        if (out.write(piece.constData(), read) != read)
            return false;
    }
}

bool hasExecBit(const QString &path)
{
    return (QFileInfo(path).permissions() & (QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup |
                                             QFileDevice::ExeOther)) != 0;
}

// Runs on a worker: writes the copy and judges it.
Written writeCopy(const QString &folder, const CopySource &source, const QString &fileName)
{
    Written result;
    const QString name = SafeFileOpener::safeFileName(fileName);
    QString mode;
    QFile in;
    QByteArray head;
    QCryptographicHash hasher(QCryptographicHash::Sha256);
    if (!source.path.isEmpty()) {
        // A FIFO would block the read, a device never end.
        in.setFileName(source.path);
        if (!isRegularFile(source.path) || !in.open(QIODevice::ReadOnly) || !hasher.addData(&in) || !in.seek(0)) {
            result.unreadable = true;
            return result;
        }
        head = in.read(kJudgedHead);
        if (!in.seek(0)) {
            result.unreadable = true;
            return result;
        }
        if (hasExecBit(source.path))
            mode = QStringLiteral("application/x-executable");
    } else {
        hasher.addData(source.bytes);
    }
    const QString hash = QString::fromLatin1(hasher.result().toHex().left(32));
    const QString subfolder = QDir(folder).filePath(hash);
    if (!PrivateFiles::makeDirectory(folder) || !PrivateFiles::makeDirectory(subfolder)) {
        qCWarning(lcSafeOpen) << "cannot create the folder for opened files";
        return result;
    }
    const QString path = QDir(subfolder).filePath(name);
    // Only we write here; still, a link left in the way is not followed.
    if (QFileInfo(path).isSymLink())
        QFile::remove(path);
    QSaveFile out(path);
    const bool written = out.open(QIODevice::WriteOnly)
        && out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        && (source.path.isEmpty() ? out.write(source.bytes) == source.bytes.size() : copyPieces(in, out));
    if (!written || !out.commit()) {
        qCWarning(lcSafeOpen) << "cannot write a file to open:" << out.errorString();
        return result;
    }
    if (!inside(path, folder)) {
        QFile::remove(path);
        qCWarning(lcSafeOpen) << "a file to open left its folder; removed";
        return result;
    }
    result.path = path;
    result.ok = true;
    result.runnable = mode;
    if (result.runnable.isEmpty())
        result.runnable = SafeFileOpener::runnableType(name, source.path.isEmpty() ? source.bytes : head);
    if (result.runnable.isEmpty() && QFileInfo(path).isExecutable())
        result.runnable = QStringLiteral("application/x-executable");
    return result;
}

// Runs on a worker: copies in pieces through a temporary file beside the
// target, which only a complete copy replaces.
bool copyTo(const QString &sourcePath, const QString &targetPath)
{
    if (targetPath.isEmpty() || !isRegularFile(sourcePath))
        return false;
    QFile in(sourcePath);
    if (!in.open(QIODevice::ReadOnly)) {
        qCWarning(lcSafeOpen) << "cannot read a file to save:" << in.errorString();
        return false;
    }
    QSaveFile out(targetPath);
    if (!out.open(QIODevice::WriteOnly)) {
        qCWarning(lcSafeOpen) << "cannot save a file:" << out.errorString();
        return false;
    }
    if (!copyPieces(in, out)) {
        qCWarning(lcSafeOpen) << "a file could not be saved:" << in.errorString() << out.errorString();
        out.cancelWriting();
        return false;
    }
    if (!out.commit()) {
        qCWarning(lcSafeOpen) << "cannot save a file:" << out.errorString();
        return false;
    }
    // A saved file is data: whatever mode was there before, it does not run.
    const auto permissions = QFile::permissions(targetPath);
    QFile::setPermissions(targetPath, permissions & ~(QFileDevice::ExeOwner | QFileDevice::ExeUser |
                                                      QFileDevice::ExeGroup | QFileDevice::ExeOther));
    return true;
}

} // namespace

SafeFileOpener::SafeFileOpener(std::function<QString()> accountFolder, std::shared_ptr<IUrlOpener> urlOpener)
    : m_accountFolder(std::move(accountFolder)), m_urlOpener(std::move(urlOpener))
{
}

QString SafeFileOpener::safeFileName(const QString &fileName)
{
    const qsizetype slash = std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
    const QString base = fileName.mid(slash + 1);
    QString name;
    for (qsizetype i = 0; i < base.size(); ++i) {
        const QChar c = base.at(i);
        if (c.isHighSurrogate() && i + 1 < base.size() && base.at(i + 1).isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(c, base.at(i + 1));
            if (!droppedFromName(code))
                name += base.mid(i, 2);
            ++i;
        } else if (!droppedFromName(c.unicode())) {
            name += replacedInName(c) ? QLatin1Char('_') : c;
        }
    }
    qsizetype start = 0;
    while (start < name.size() && (name.at(start) == QLatin1Char('.') || name.at(start).isSpace()))
        ++start;
    qsizetype end = name.size();
    while (end > start && (name.at(end - 1) == QLatin1Char('.') || name.at(end - 1).isSpace()))
        --end;
    name = name.mid(start, end - start);
    if (name.isEmpty())
        return QStringLiteral("file");
    if (name.toUtf8().size() <= kMaxNameBytes)
        return name;
    // Keep a short extension so the system still knows what it opens.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot > 0 && name.size() - dot <= 17 ? name.mid(dot) : QString();
    const QString stem = extension.isEmpty() ? name : name.left(dot);
    return cutToBytes(stem, kMaxNameBytes - int(extension.toUtf8().size())) + extension;
}

QString SafeFileOpener::runnableType(const QString &fileName, const QByteArray &bytes)
{
    // An interpreter line runs the file whatever its name says.
    if (bytes.startsWith("#!") || hasRunnableExtension(fileName))
        return QStringLiteral("application/x-executable");
    const QMimeDatabase db;
    QList<QMimeType> candidates = db.mimeTypesForFileName(fileName);
    candidates << db.mimeTypeForData(bytes) << db.mimeTypeForFileNameAndData(fileName, bytes);
    for (const QMimeType &type : candidates) {
        if (isRunnable(type))
            return type.name();
    }
    return {};
}

QCoro::Task<SafeFileOpenResult> SafeFileOpener::openBytes(QByteArray bytes, QString fileName)
{
    const QString folder = m_accountFolder ? m_accountFolder() : QString();
    // Named first: a temporary inside a co_await expression is not safe with
    // this compiler.
    CopySourceOf from{std::move(bytes), QString()};
    co_return co_await writeAndOpen(folder, std::move(from), std::move(fileName));
}

QCoro::Task<SafeFileOpenResult> SafeFileOpener::openFile(QString sourcePath, QString fileName)
{
    const QString folder = m_accountFolder ? m_accountFolder() : QString();
    CopySourceOf from{QByteArray(), std::move(sourcePath)};
    co_return co_await writeAndOpen(folder, std::move(from), std::move(fileName));
}

QCoro::Task<SafeFileOpenResult> SafeFileOpener::writeAndOpen(QString folder, CopySourceOf from, QString fileName)
{
    if (folder.isEmpty())
        co_return SafeFileFailed{SafeFileError::NoAccount};
    // Taken before the wait: the opener outlives this object if need be.
    const std::shared_ptr<IUrlOpener> urlOpener = m_urlOpener;
    const CopySource source{std::move(from.bytes), std::move(from.path)};
    QFuture<Written> writing = QtConcurrent::run(&writeCopy, folder, source, fileName);
    const Written written = co_await writing;
    if (written.unreadable)
        co_return SafeFileFailed{SafeFileError::CannotRead};
    if (!written.ok)
        co_return SafeFileFailed{SafeFileError::CannotWrite};
    if (!written.runnable.isEmpty()) {
        qCInfo(lcSafeOpen) << "not opening a runnable file of type" << written.runnable;
        co_return SafeFileRefused{written.path, written.runnable};
    }
    if (!urlOpener || !urlOpener->openUrl(QUrl::fromLocalFile(written.path)))
        co_return SafeFileFailed{SafeFileError::NoApplication};
    co_return SafeFileOpened{written.path};
}

QCoro::Task<SafeFileSaveResult> SafeFileOpener::saveCopy(QString sourcePath, QString targetPath)
{
    QFuture<bool> copying = QtConcurrent::run(&copyTo, sourcePath, targetPath);
    const bool saved = co_await copying;
    if (!saved)
        co_return SafeFileFailed{SafeFileError::CannotWrite};
    co_return SafeFileSaved{targetPath};
}

} // namespace quelt
