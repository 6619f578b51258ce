#pragma once

#include <QUrl>

namespace quelt {

// Hands a URL to the operating system (the default browser for web links).
class IUrlOpener {
public:
    virtual ~IUrlOpener() = default;
    // False when the system could not open it.
    virtual bool openUrl(const QUrl &url) = 0;
};

// IUrlOpener over QDesktopServices.
class SystemUrlOpener final : public IUrlOpener {
public:
    bool openUrl(const QUrl &url) override;
};

} // namespace quelt
