#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>
#include <memory>

namespace quelt {

class ProfileProvider;

namespace profile {

// The name editor: Save is enabled while the text differs from the name
// last known to be stored (compared exactly) and no save runs; a save sends
// the text trimmed, and closes the page once the server took it. A failure
// keeps the text and the page.
class ProfileEditNameModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with its screen")
    Q_PROPERTY(QString initialText READ initialText NOTIFY stateChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY stateChanged)
public:
    using ErrorSink = std::function<void(std::exception_ptr)>;

    ProfileEditNameModel(std::shared_ptr<ProfileProvider> profile, ErrorSink onError, QObject *parent = nullptr);

    QString initialText() const { return m_initial; }
    QString text() const { return m_text; }
    void setText(const QString &text);
    bool busy() const { return m_busy; }
    bool canSave() const { return !m_busy && m_text != m_initial; }

    // The Save button; does nothing while Save is disabled.
    Q_INVOKABLE void submit();

signals:
    void stateChanged();
    void closeRequested();

private:
    static QCoro::Task<> run(QPointer<ProfileEditNameModel> self, std::shared_ptr<ProfileProvider> profile,
                             QString text);

    std::shared_ptr<ProfileProvider> m_profile;
    ErrorSink m_onError;
    QString m_initial;
    QString m_text;
    bool m_busy = false;
};

} // namespace profile
} // namespace quelt
