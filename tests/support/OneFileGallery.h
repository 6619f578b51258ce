#pragma once

// The desktop's file dialog for pictures, as a test drives it: it answers
// with the one file the test names, or nothing while no file is named.

#include "IMediaPicker.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <optional>

namespace quelt::test {

class OneFileGallery final : public IMediaPicker {
public:
    QCoro::Task<QStringList> pickImages(bool) override
    {
        ++asked;
        const QString chosen = path; // a copy: the test may change it meanwhile
        co_return chosen.isEmpty() ? QStringList() : QStringList{chosen};
    }
    QCoro::Task<QStringList> pickFiles(bool) override { co_return QStringList(); }
    QCoro::Task<std::optional<QString>> capturePhoto() override { co_return std::nullopt; }

    QString path;
    int asked = 0;
};

// Writes `content` as the file at `path`, then, for a `length` above 0,
// stretches it to that many bytes (a large file that costs no writing).
inline bool writePickedFile(const QString &path, const QByteArray &content, qint64 length = 0)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return false;
    return length <= 0 || file.resize(length);
}

} // namespace quelt::test
