#pragma once

// Small services of the wallet layer that live with its registrations: the
// bundle's text assets, the store role of the repository hub, and the names
// the registrations give the TON Connect services (tonconnect/); the
// in-page TON Connect bridge is still only a shell.

#include "KestromRepository.h"
#include "browser/BrowserApprovalsService.h"
#include "browser/SitePermissions.h"
#include "storage/AbstractStorageService.h"
#include "storage/SimpleStorageServices.h"
#include "tonconnect/AppLinksService.h"
#include "tonconnect/TonConnectConnect.h"
#include "tonconnect/TonConnectHttpBridge.h"
#include "tonconnect/TonConnectService.h"

#include <QCoroTask>
#include <QFile>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace quelt::kestrom {

// Reads a text asset of the application bundle (a Qt resource).
class ResourcesService {
public:
    // `root` is where the asset paths start; ":/" for the bundle.
    explicit ResourcesService(QString root = QStringLiteral(":/")) : m_root(std::move(root)) {}
    // The asset's text; throws std::runtime_error naming the path when
    // there is no such asset.
    QCoro::Task<QString> loadString(QString path) const
    {
        QFile file(m_root + path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("no asset " + path.toStdString());
        co_return QString::fromUtf8(file.readAll());
    }

private:
    QString m_root;
};

// Resolves blockchain domain names; nothing in this program asks it yet.
class DnsResolveService {};

class IIdentifyIconsService {
public:
    virtual ~IIdentifyIconsService() = default;
};
// Account identicons over the app store; nothing in this program asks it yet.
class IdentifyIconsService final : public IIdentifyIconsService {
public:
    explicit IdentifyIconsService(AppStorageService &store) : m_store(store) {}

private:
    [[maybe_unused]] AppStorageService &m_store;
};

// The repository hub as one of the stores: nothing to load, and clearing
// empties its keystore and accounts storage.
class KestromRepositoryStorageService final : public AbstractStorageService {
public:
    explicit KestromRepositoryStorageService(KestromRepository &hub) : m_hub(hub) {}
    QCoro::Task<void> init() override { co_return; }
    QCoro::Task<void> clear() override { return m_hub.clear(); }

private:
    KestromRepository &m_hub;
};

using tonconnect::AppLinksService;
using tonconnect::AppLinksSource;
using tonconnect::TonConnectConnector;
using tonconnect::TonConnectHttpBridge;
using tonconnect::TonConnectService;

// Holds the text of the provider script that every browser tab injects into
// its pages. No script until the asset is read; then it never changes.
// Browser tabs wait for `scriptChanged` before they build their web view.
class JsService final : public QObject {
    Q_OBJECT
public:
    static constexpr const char *scriptAsset = "packages/kestrom_helper/assets/js/kestrom.js";

    explicit JsService(std::shared_ptr<ResourcesService> resources = std::make_shared<ResourcesService>())
        : m_resources(std::move(resources))
    {
    }
    const std::optional<QString> &script() const { return m_script; }
    // Reads the asset once; a later call while a script is held does
    // nothing. A missing asset leaves no script.
    QCoro::Task<void> loadKestromJs()
    {
        if (m_script || m_loading)
            co_return;
        m_loading = true;
        std::optional<QString> text;
        try {
            text = co_await m_resources->loadString(QString::fromLatin1(scriptAsset));
        } catch (const std::exception &) {
        }
        m_loading = false;
        if (!text)
            co_return;
        m_script = std::move(text);
        Q_EMIT scriptChanged();
    }

Q_SIGNALS:
    void scriptChanged();

private:
    std::shared_ptr<ResourcesService> m_resources;
    std::optional<QString> m_script;
    bool m_loading = false;
};
// The in-page TON Connect bridge: nothing serves injected connections yet.
class TonConnectJsBridge {};

} // namespace quelt::kestrom
