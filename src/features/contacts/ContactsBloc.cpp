#include "ContactsBloc.h"

namespace quelt::contacts {

QString printed(const ContactsEvent &event)
{
    return std::visit(
        [](const auto &e) -> QString {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, ContactsGetDirectsEvent>)
                return QStringLiteral("ContactsEvent.getDirects()");
            else if constexpr (std::is_same_v<E, ContactsSearchEvent>)
                return QStringLiteral("ContactsEvent.search(text: ") + e.text + QLatin1Char(')');
            else
                return QStringLiteral("ContactsEvent.reset()");
        },
        event);
}

ContactsBloc::ContactsBloc(std::shared_ptr<ContactsRepository> repository, QObject *parent)
    : QObject(parent), m_repository(std::move(repository))
{
}

void ContactsBloc::add(ContactsEvent event)
{
    if (m_closed)
        return;
    const quint64 generation = ++m_generation;
    if (const auto *search = std::get_if<ContactsSearchEvent>(&event)) {
        emitState(ContactsSearchingState{});
        runSearch(this, m_repository, search->text, generation);
        return;
    }
    const QList<Contact> directs = m_repository->requestDirects();
    if (directs.isEmpty())
        emitState(ContactsInitDataEmptyState{});
    emitState(ContactsDataState{directs});
}

QCoro::Task<> ContactsBloc::runSearch(QPointer<ContactsBloc> self, std::shared_ptr<ContactsRepository> repository,
                                      QString text, quint64 generation)
{
    QList<Contact> found = co_await repository->search(text);
    if (!self || self->m_closed || self->m_generation != generation)
        co_return;
    self->emitState(ContactsDataState{std::move(found)});
}

void ContactsBloc::emitState(ContactsState state)
{
    m_state = std::move(state);
    emit stateChanged();
}

void ContactsBloc::close()
{
    m_closed = true;
    ++m_generation;
}

} // namespace quelt::contacts
