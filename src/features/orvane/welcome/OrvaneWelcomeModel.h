#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QSettings;

namespace quelt::orvane {

// The quest welcome page's one setting: the Venom Network web site, which its
// link opens in the built-in browser.
class OrvaneWelcomeModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString siteAddress READ siteAddress NOTIFY siteAddressChanged)
public:
    static inline const QString kSiteKey = QStringLiteral("orvane_venom_network_site");
    static inline const QString kSiteDefault = QStringLiteral("https://venom.network/");

    explicit OrvaneWelcomeModel(QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;

    QString siteAddress() const { return m_site; }

    // The site from the preferences: a secure web address, else the default.
    static QString siteFrom(const QSettings *preferences);

signals:
    void siteAddressChanged();

private:
    QString m_site = kSiteDefault;
};

} // namespace quelt::orvane
