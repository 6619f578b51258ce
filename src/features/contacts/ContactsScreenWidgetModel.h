#pragma once

#include "ContactsBloc.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace quelt {
class Clock;
class ClockTimer;
} // namespace quelt

namespace quelt::contacts {

// One entry of the shown list: a letter heading or a person.
struct ContactUiModel {
    bool isLetter = false;
    QString letter;
    Contact contact;
    bool isLastInGroup = false;
};

// The people sorted by name without case, under a heading for each first
// letter; a first person without a name gets no heading.
QList<ContactUiModel> mapToUiModels(const QList<Contact> &contacts);

// The contacts page: the list shown, loading and the empty states, the
// search field's timing, and opening a person.
class ContactsScreenWidgetModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // Maps: kind ("letter" or "user"), letter, userId, avatarUrl,
    // displayName, isLastInGroup.
    Q_PROPERTY(QVariantList items READ items NOTIFY itemsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY itemsChanged)
    Q_PROPERTY(bool initEmptyData READ initEmptyData NOTIFY initEmptyDataChanged)
public:
    static constexpr std::chrono::milliseconds kSearchDelay{1000};

    struct Services {
        std::shared_ptr<ContactsBloc> bloc;
        // Opens the direct chat (not waited for).
        std::function<void(QString roomId)> openRoom;
        // Throws when the person cannot be found within 3 seconds.
        std::function<QCoro::Task<>(QString userId)> checkProfile;
        Clock *clock = nullptr;
    };

    explicit ContactsScreenWidgetModel(QObject *parent = nullptr);
    ContactsScreenWidgetModel(Services services, QObject *parent = nullptr);
    ~ContactsScreenWidgetModel() override;

    void classBegin() override {}
    void componentComplete() override;

    QVariantList items() const;
    QList<ContactUiModel> uiModels() const { return m_items; }
    bool loading() const { return m_loading; }
    bool initEmptyData() const { return m_initEmptyData; }

    // The field's text changed: a search for it runs one second after the
    // last change.
    Q_INVOKABLE void changeText(const QString &text);
    // The submit key: searches at once (a pending search still runs).
    Q_INVOKABLE void searchSubmit();
    // The close button: the field was emptied, the partners show at once.
    Q_INVOKABLE void pressClose();
    Q_INVOKABLE void pressUser(const QString &userId);
    Q_INVOKABLE void dispose();

signals:
    void itemsChanged();
    void initEmptyDataChanged();
    void openUserRequested(const QString &userId);
    void goHomeRequested();
    void errorRaised(const QString &text);

private:
    void start();
    void onChangeBlocState();
    void search();
    static QCoro::Task<> openWithoutRoom(QPointer<ContactsScreenWidgetModel> self,
                                         std::function<QCoro::Task<>(QString)> check, QString userId);

    Services m_services;
    std::vector<std::shared_ptr<void>> m_held;
    std::unique_ptr<ClockTimer> m_timer;
    QString m_text;
    QList<Contact> m_contacts;
    QList<ContactUiModel> m_items;
    bool m_loading = true;
    bool m_initEmptyData = false;
    bool m_started = false;
    bool m_disposed = false;
};

} // namespace quelt::contacts
