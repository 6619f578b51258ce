#include "GifProvider.h"

#include <Resolver.h>
#include <ViewModelFactories.h>

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QSettings>

namespace quelt::chat {

Q_LOGGING_CATEGORY(lcGifProvider, "quelt.composer.gifs")

void GifProvider::registerFactory(ViewModelFactories &factories)
{
    // One network manager for every GIF tab; each running call holds it too.
    auto network = std::shared_ptr<QNetworkAccessManager>();
    factories.add(factoryName, [network](Resolver &resolver) mutable -> std::unique_ptr<QObject> {
        if (!network)
            network = std::make_shared<QNetworkAccessManager>();
        const auto preferences = resolver.resolveOrNull<QSettings>();
        GifServiceSettings settings =
            preferences ? GifServiceSettings::fromPreferences(*preferences) : GifServiceSettings();
        return std::make_unique<GifProvider>(std::make_shared<GifSearchClient>(network, std::move(settings)));
    });
}

GifProvider::GifProvider(std::shared_ptr<GifSearchClient> client, QObject *parent)
    : QObject(parent)
    , m_client(std::move(client))
{
}

GifProvider::~GifProvider()
{
    *m_alive = false;
}

void GifProvider::dispose()
{
    m_disposed = true;
    *m_alive = false;
}

void GifProvider::notify()
{
    if (!m_disposed)
        emit changed();
}

void GifProvider::setCategory(GifCategory category)
{
    m_category = category;
    notify();
}

void GifProvider::search(const QString &query)
{
    if (m_disposed)
        return;
    if (m_loading) {
        m_pending = Search{query, m_category};
        return;
    }
    m_hasMore = true;
    m_loading = true;
    m_next.reset();
    m_query = query;
    m_pending.reset();
    load();
}

void GifProvider::fetchNext()
{
    if (m_disposed || !m_hasMore || m_loading)
        return;
    m_loading = true;
    load();
}

QCoro::Task<> GifProvider::load()
{
    notify();
    const std::shared_ptr<bool> alive = m_alive;
    const std::shared_ptr<GifSearchClient> client = m_client;
    const Search loaded{m_query.value_or(QString()), m_category};
    const std::optional<QString> position = m_next;

    // Arguments are named locals: GCC 12 mishandles temporaries made inside
    // a co_await expression.
    const QString text = loaded.query;
    const GifCategory category = loaded.category;
    const QString from = position.value_or(QString());
    GifOutcome outcome;
    if (!text.isEmpty())
        outcome = co_await client->search(text, category, from);
    else
        outcome = co_await client->featured(category, from);
    if (!*alive)
        co_return;

    bool pageEnded = false;
    if (const auto *response = std::get_if<GifResponse>(&outcome)) {
        if (position) {
            m_results.append(response->results);
            pageEnded = response->results.isEmpty() || response->next.isEmpty() || response->next == *position;
        } else {
            m_results = response->results;
            pageEnded = response->next.isEmpty();
        }
        m_next = response->next;
    } else if (std::holds_alternative<GifNoResponse>(outcome)) {
        if (!position)
            m_results.clear();
        m_next.reset();
        pageEnded = true;
    } else if (const auto *failure = std::get_if<GifServiceFailure>(&outcome)) {
        qCDebug(lcGifProvider) << "GIF page failed:" << failure->status << failure->message.left(200);
    } else if (const auto *failure = std::get_if<GifNetworkFailure>(&outcome)) {
        qCDebug(lcGifProvider) << "GIF page failed:" << failure->reason;
    }
    m_hasMore = !m_results.isEmpty() && !pageEnded;
    m_loading = false;
    notify();

    std::optional<Search> pending = std::exchange(m_pending, std::nullopt);
    if (pending && !(*pending == loaded)) {
        m_category = pending->category;
        search(pending->query);
    }
}

} // namespace quelt::chat
