#pragma once

// A URL opener for tests: keeps every URL it is handed instead of passing it
// to the system, and answers as the test tells it.

#include "IUrlOpener.h"

#include <QList>
#include <QUrl>

namespace quelt::test {

class RecordingUrlOpener final : public IUrlOpener {
public:
    bool openUrl(const QUrl &url) override
    {
        opened << url;
        return succeed;
    }

    QList<QUrl> opened;
    // False: the system had nothing to open the URL with.
    bool succeed = true;
};

} // namespace quelt::test
