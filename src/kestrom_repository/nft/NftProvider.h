#pragma once

// The current account's NFT collections: loads the account's items one
// after another, in the order the network lists its index contracts, and
// publishes them grouped by collection. A change of account address (or a
// reload) cancels a running load and starts over; nothing is cached.

#include "NftRepository.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace quelt::kestrom {

struct Nft {
    QString source;
    Address address;
    std::optional<QString> name;
    bool operator==(const Nft &) const = default;
};

struct NftCollection {
    QString source;
    Address address;
    QString name;
    std::vector<Nft> items;
    bool operator==(const NftCollection &) const = default;
};

class NftProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QVariantList collections READ collectionsForView NOTIFY changed)
public:
    explicit NftProvider(std::shared_ptr<NftRepository> repository, QObject *parent = nullptr);
    ~NftProvider() override;

    // In insertion order.
    const std::vector<NftCollection> &nftCollections() const { return m_collections; }
    bool isLoading() const { return m_loading; }
    bool hasError() const { return m_error; }
    // [{address, name, source, items: [{address, name, source}]}]
    QVariantList collectionsForView() const;

    // The wait before a load that follows an account change.
    void setAccountChangeDelay(std::chrono::milliseconds delay) { m_delay.setInterval(delay); }

    // The account whose NFTs are shown (none: nothing is shown). Another
    // address, or the same after a failed load, cancels a running load and
    // loads the new one after the account-change delay.
    void setAccount(std::optional<Address> address);
    const std::optional<Address> &account() const { return m_account; }
    // Clears and loads the current account again at once.
    Q_INVOKABLE void reload();
    void dispose();

signals:
    void changed();

private:
    QCoro::Task<void> load(std::uint64_t generation, Address owner);
    QCoro::Task<void> loadItem(std::uint64_t generation, Address index);
    bool current(std::uint64_t generation) const { return !m_disposed && generation == m_generation; }
    void start();
    void finish(bool error);

    std::shared_ptr<NftRepository> m_repository;
    std::optional<Address> m_account;
    std::vector<NftCollection> m_collections;
    bool m_loading = false;
    bool m_error = false;
    bool m_disposed = false;
    std::uint64_t m_generation = 0;
    QTimer m_delay;
};

} // namespace quelt::kestrom
