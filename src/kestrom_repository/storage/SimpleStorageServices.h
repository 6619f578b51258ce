#pragma once

#include "AbstractStorageService.h"

#include <QString>

namespace quelt::json {
class JsonContainerStore;
}

namespace quelt::kestrom {

// Stores that only open and erase their container.
class ContainerOnlyStorageService : public AbstractStorageService {
public:
    ContainerOnlyStorageService(json::JsonContainerStore &containers, QString container, bool opensAtInit)
        : m_containers(containers), m_container(std::move(container)), m_opensAtInit(opensAtInit)
    {
    }
    QCoro::Task<void> init() override;
    // Erases the container; a failure is logged and ignored.
    QCoro::Task<void> clear() override;
    const QString &containerName() const { return m_container; }

private:
    json::JsonContainerStore &m_containers;
    QString m_container;
    bool m_opensAtInit;
};

// Legacy app flags, filled by the first migration.
class AppStorageService final : public ContainerOnlyStorageService {
public:
    explicit AppStorageService(json::JsonContainerStore &containers)
        : ContainerOnlyStorageService(containers, QStringLiteral("app_storage_service"), true)
    {
    }
};

class BrowserBookmarksStorageService final : public ContainerOnlyStorageService {
public:
    explicit BrowserBookmarksStorageService(json::JsonContainerStore &containers)
        : ContainerOnlyStorageService(containers, QStringLiteral("browser_bookmarks"), true)
    {
    }
};

// Never opened at start-up; only its clear touches the container.
class BrowserFaviconURLStorageService final : public ContainerOnlyStorageService {
public:
    explicit BrowserFaviconURLStorageService(json::JsonContainerStore &containers)
        : ContainerOnlyStorageService(containers, QStringLiteral("browser_favicon_urls"), false)
    {
    }
};

} // namespace quelt::kestrom
