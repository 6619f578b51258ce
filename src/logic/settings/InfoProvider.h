#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace quelt {

// The application's package information, loaded once at start-up.
struct PackageInfo {
    QString appName;
    QString version;
    QString buildNumber;
};

class InfoProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString version READ version NOTIFY changed)
public:
    using QObject::QObject;

    // Reads the package information and notifies once.
    void init();
    const std::optional<PackageInfo> &packageInfo() const { return m_info; }
    QString version() const { return m_info ? m_info->version : QString(); }

signals:
    void changed();

private:
    std::optional<PackageInfo> m_info;
};

} // namespace quelt
