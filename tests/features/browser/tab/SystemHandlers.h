#pragma once

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace quelt::test {

// What the engine itself would hand to the system, were the tab to let it.
class SystemHandlers : public QObject {
    Q_OBJECT
public:
    explicit SystemHandlers(const QStringList &schemes) : m_schemes(schemes)
    {
        for (const QString &scheme : m_schemes)
            QDesktopServices::setUrlHandler(scheme, this, "take");
    }
    ~SystemHandlers() override
    {
        for (const QString &scheme : m_schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }
    QList<QUrl> taken;
public Q_SLOTS:
    void take(const QUrl &url) { taken << url; }

private:
    QStringList m_schemes;
};

} // namespace quelt::test
