#pragma once

#include "Resolver.h"

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quelt {

// The registry of shared services, from a type to its instance. The
// application makes one at start-up and hands it on (to the initialization
// flow, to view-model factories as a Resolver); there is no global one.
//
// Besides the key by type alone, a registration may carry a name: the key is
// then the type and the name together, so several objects of one type (say,
// one storage container per file) live side by side. A lookup by type alone
// never finds a named registration and the other way round.
//
// The container never destroys what it holds before clear() or its own end:
// registrations live as long as the container. Safe to use from several
// threads; a lazy factory may resolve other types while it runs.
class DiContainer final : public Resolver {
public:
    template <typename T>
    using Factory = std::function<std::shared_ptr<T>(Resolver &)>;

    DiContainer() = default;
    ~DiContainer() override;
    DiContainer(const DiContainer &) = delete;
    DiContainer &operator=(const DiContainer &) = delete;

    // Registers `instance` under T (and `name` when given). Throws
    // AlreadyRegisteredError when the key is taken, keeping the first
    // registration.
    template <typename T>
    void registerSingleton(std::shared_ptr<T> instance, std::string name = {})
    {
        Entry entry;
        entry.instance = std::move(instance);
        add(Key{std::type_index(typeid(T)), std::move(name)}, std::move(entry));
    }

    // Registers a factory that runs once, on the first resolve of T; later
    // resolves return the same object.
    template <typename T>
    void registerLazySingleton(Factory<T> factory, std::string name = {})
    {
        Entry entry;
        entry.factory = [factory = std::move(factory)](Resolver &r) -> std::shared_ptr<void> { return factory(r); };
        entry.lazy = true;
        add(Key{std::type_index(typeid(T)), std::move(name)}, std::move(entry));
    }

    // Registers a factory that makes a new object on every resolve of T.
    template <typename T>
    void registerFactory(Factory<T> factory, std::string name = {})
    {
        Entry entry;
        entry.factory = [factory = std::move(factory)](Resolver &r) -> std::shared_ptr<void> { return factory(r); };
        add(Key{std::type_index(typeid(T)), std::move(name)}, std::move(entry));
    }

    // The instance registered under T and `name`; throws NotRegisteredError
    // naming both when there is none.
    template <typename T>
    std::shared_ptr<T> resolveNamed(const std::string &name)
    {
        return std::static_pointer_cast<T>(resolveKey(Key{std::type_index(typeid(T)), name}));
    }

    template <typename T>
    bool isRegisteredNamed(const std::string &name) const
    {
        return isRegisteredKey(Key{std::type_index(typeid(T)), name});
    }

    // Removes every registration.
    void clear();

    std::size_t size() const;

protected:
    std::shared_ptr<void> resolveErased(const std::type_index &type) override;
    bool isRegisteredErased(const std::type_index &type) const override;

private:
    struct Key {
        std::type_index type;
        std::string name;
        bool operator==(const Key &) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key &key) const noexcept
        {
            return key.type.hash_code() ^ (std::hash<std::string>()(key.name) * 31u);
        }
    };
    struct Entry {
        std::shared_ptr<void> instance;
        std::function<std::shared_ptr<void>(Resolver &)> factory;
        bool lazy = false;
    };

    void add(Key key, Entry entry);
    std::shared_ptr<void> resolveKey(const Key &key);
    bool isRegisteredKey(const Key &key) const;

    mutable std::recursive_mutex m_mutex;
    std::unordered_map<Key, Entry, KeyHash> m_registry;
    // Kept in registration order so that clear() releases in reverse order.
    std::vector<Key> m_order;
};

} // namespace quelt
