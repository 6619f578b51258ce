#pragma once

#include "ContactsRepository.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <variant>

namespace quelt::contacts {

struct ContactsGetDirectsEvent {};
struct ContactsSearchEvent {
    QString text;
};
struct ContactsResetSearchEvent {};
using ContactsEvent = std::variant<ContactsGetDirectsEvent, ContactsSearchEvent, ContactsResetSearchEvent>;
QString printed(const ContactsEvent &event);

struct ContactsInitState {};
struct ContactsInitDataEmptyState {};
struct ContactsSearchingState {};
struct ContactsDataState {
    QList<Contact> contacts;
};
using ContactsState = std::variant<ContactsInitState, ContactsInitDataEmptyState, ContactsSearchingState, ContactsDataState>;

// Turns the page's requests into states. The newest request wins: one that
// arrives while an earlier search still runs drops whatever that search
// would still say.
class ContactsBloc : public QObject {
    Q_OBJECT
public:
    explicit ContactsBloc(std::shared_ptr<ContactsRepository> repository, QObject *parent = nullptr);

    void add(ContactsEvent event);
    const ContactsState &state() const { return m_state; }
    void close();

signals:
    void stateChanged();

private:
    static QCoro::Task<> runSearch(QPointer<ContactsBloc> self, std::shared_ptr<ContactsRepository> repository,
                                   QString text, quint64 generation);
    void emitState(ContactsState state);

    std::shared_ptr<ContactsRepository> m_repository;
    ContactsState m_state;
    quint64 m_generation = 0;
    bool m_closed = false;
};

} // namespace quelt::contacts
