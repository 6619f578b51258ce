#pragma once

#include <QString>

namespace quelt::texts {

class FileSizes {
public:
    // A byte count as people read it, in the current language's units and
    // decimal separator: "36 bytes", "1.5 KB", "293 KB", "10 MB" (steps of
    // 1024; one decimal below ten, none from ten on).
    static QString sizeInHumanReadableString(qint64 bytes);
};

} // namespace quelt::texts
