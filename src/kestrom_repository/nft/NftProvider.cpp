/*
 * Loads one account's NFTs through a chain of awaited repository calls and publishes the growing
 * list as items arrive. An account change waits on a timer and a reload does not; both then go
 * through start, which gives the new load its own generation number. Whatever makes a load
 * obsolete raises m_generation, and the coroutines compare their number after each co_await before
 * touching the object. They hold the repository by shared_ptr and the provider by QPointer,
 * because they may resume after the provider is destroyed.
 */
#include "NftProvider.h"

#include <QLoggingCategory>

namespace quelt::kestrom {

Q_DECLARE_LOGGING_CATEGORY(lcNftRepository)

NftProvider::NftProvider(std::shared_ptr<NftRepository> repository, QObject *parent)
    : QObject(parent), m_repository(std::move(repository))
{
    m_delay.setSingleShot(true);
    m_delay.setInterval(std::chrono::seconds(5));
    connect(&m_delay, &QTimer::timeout, this, &NftProvider::start);
}

NftProvider::~NftProvider() { dispose(); }

void NftProvider::dispose()
{
    // This flag alone makes current() false for good, so a suspended load ends at its next check.
    // Calling dispose twice does no harm; the destructor calls it again.
    m_disposed = true;
    ++m_generation;
    m_delay.stop();
}

QVariantList NftProvider::collectionsForView() const
{
    QVariantList list;
    for (const NftCollection &collection : m_collections) {
        QVariantList items;
        for (const Nft &item : collection.items)
            items.push_back(QVariantMap{{QStringLiteral("address"), item.address.toRaw()},
                                        {QStringLiteral("name"), item.name.value_or(QString())},
                                        {QStringLiteral("source"), item.source}});
        list.push_back(QVariantMap{{QStringLiteral("address"), collection.address.toRaw()},
                                   {QStringLiteral("name"), collection.name},
                                   {QStringLiteral("source"), collection.source},
                                   {QStringLiteral("items"), items}});
    }
    return list;
}

void NftProvider::setAccount(std::optional<Address> address)
{
    if (m_disposed)
        return;
    if (!address) {
        // Forgotten quietly: nothing is shown for no account.
        ++m_generation;
        m_delay.stop();
        m_account.reset();
        m_collections.clear();
        m_loading = false;
        return;
    }
    // Repeating the same address neither restarts the wait nor drops what is shown. After a
    // failure it passes, and so acts as a retry.
    if (m_account && *m_account == *address && !m_error)
        return;
    ++m_generation; // a running load of another account stops here
    m_collections.clear();
    m_account = std::move(address);
    // Loading is reported during the wait already, before any request is made.
    m_loading = true;
    m_error = false;
    emit changed();
    // Starting a running timer begins the wait anew, so only the last of several quick changes is
    // loaded: with 5 seconds set, changes at 0 and 3 seconds give one load at 8.
    m_delay.start();
}

void NftProvider::reload()
{
    if (m_disposed || !m_account)
        return;
    // A pending delay would otherwise fire later and start the same load a second time.
    m_delay.stop();
    start();
}

void NftProvider::start()
{
    if (m_disposed || !m_account)
        return;
    const std::uint64_t generation = ++m_generation;
    m_collections.clear();
    // The task is not awaited: QCoro runs it at once up to its first suspension, and the changed()
    // near its top also announces the list cleared here.
    load(generation, *m_account);
}

void NftProvider::finish(bool error)
{
    m_loading = false;
    m_error = error;
    emit changed();
}

QCoro::Task<void> NftProvider::load(std::uint64_t generation, Address owner)
{
    QPointer<NftProvider> self(this);
    const std::shared_ptr<NftRepository> repository = m_repository;
    m_loading = true;
    m_error = false;
    emit changed();

    const std::optional<QString> hash = co_await repository->getCollectionAddressHash(owner);
    if (!self || !self->current(generation))
        co_return;
    if (!hash) {
        finish(true);
        co_return;
    }
    const std::optional<std::vector<Address>> indexes = co_await repository->getIndexAddresses(*hash);
    if (!self || !self->current(generation))
        co_return;
    if (!indexes) {
        m_collections.clear();
        finish(true);
        co_return;
    }
    // Strictly one after another, in the order the network listed them.
    for (const Address &index : *indexes) {
        // An item that cannot be read is left out without an error; only a missing hash or index
        // list sets hasError. An empty index list ends as a success.
        co_await loadItem(generation, index);
        if (!self || !self->current(generation))
            co_return;
    }
    finish(false);
}

QCoro::Task<void> NftProvider::loadItem(std::uint64_t generation, Address index)
{
    QPointer<NftProvider> self(this);
    const std::shared_ptr<NftRepository> repository = m_repository;
    const std::optional<NftIndexInfo> info = co_await repository->getNftAddress(index);
    if (!self || !self->current(generation) || !info || !info->nft || !info->collection)
        co_return;
    const std::optional<walletcore::Json> json = co_await repository->getNftJson(*info->nft);
    if (!self || !self->current(generation) || !json)
        co_return;
    const std::optional<NftMetadata> metadata = readNftMetadata(*json);
    if (!metadata || !metadata->previewSource) {
        qCDebug(lcNftRepository) << "an NFT without a loadable preview is not shown";
        co_return;
    }
    Nft item{*metadata->previewSource, *info->nft, metadata->name};
    // There is no co_await inside this loop, so the reference into m_collections stays valid.
    for (NftCollection &collection : m_collections)
        if (collection.address == *info->collection) {
            collection.items.push_back(std::move(item));
            emit changed();
            co_return;
        }
    const std::optional<walletcore::Json> collectionJson = co_await repository->getCollectionJson(*info->collection);
    if (!self || !self->current(generation) || !collectionJson)
        co_return;
    const std::optional<NftMetadata> collectionMeta = readNftMetadata(*collectionJson);
    // A collection needs a name, a description and a preview, while an item needs only the
    // preview. If the collection fails here its item is dropped, and a later item of that
    // collection asks again.
    if (!collectionMeta || !collectionMeta->name || !collectionMeta->description || !collectionMeta->previewSource)
        co_return;
    // No second search for the collection is needed after the await: load runs one loadItem at a
    // time, and the generation check has ruled out a newer load.
    m_collections.push_back(
        NftCollection{*collectionMeta->previewSource, *info->collection, *collectionMeta->name, {std::move(item)}});
    emit changed();
}

} // namespace quelt::kestrom
