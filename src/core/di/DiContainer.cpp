#include "DiContainer.h"

namespace quelt {

DiContainer::~DiContainer() { clear(); }

void DiContainer::add(Key key, Entry entry)
{
    std::lock_guard lock(m_mutex);
    if (m_registry.count(key))
        throw AlreadyRegisteredError(key.type, key.name);
    m_order.push_back(key);
    m_registry.emplace(std::move(key), std::move(entry));
}

void DiContainer::clear()
{
    std::unordered_map<Key, Entry, KeyHash> released;
    std::vector<Key> order;
    {
        std::lock_guard lock(m_mutex);
        released.swap(m_registry);
        order.swap(m_order);
    }
    // Later registrations may hold on to earlier ones: let them go first, and
    // outside the lock, since a destructor may use the container.
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        released.erase(*it);
}

std::size_t DiContainer::size() const
{
    std::lock_guard lock(m_mutex);
    return m_registry.size();
}

std::shared_ptr<void> DiContainer::resolveErased(const std::type_index &type) { return resolveKey(Key{type, {}}); }

bool DiContainer::isRegisteredErased(const std::type_index &type) const { return isRegisteredKey(Key{type, {}}); }

std::shared_ptr<void> DiContainer::resolveKey(const Key &key)
{
    std::unique_lock lock(m_mutex);
    auto it = m_registry.find(key);
    if (it == m_registry.end())
        throw NotRegisteredError(key.type, key.name);
    if (it->second.instance)
        return it->second.instance;
    if (!it->second.factory)
        throw NotRegisteredError(key.type, key.name);
    if (!it->second.lazy) {
        auto factory = it->second.factory;
        lock.unlock();
        return factory(*this);
    }
    // A lazy object is built under the (recursive) lock, so two threads never
    // build it twice, while its factory may still resolve its dependencies.
    auto factory = it->second.factory;
    auto instance = factory(*this);
    it = m_registry.find(key);
    if (it != m_registry.end() && !it->second.instance)
        it->second.instance = instance;
    return instance;
}

bool DiContainer::isRegisteredKey(const Key &key) const
{
    std::lock_guard lock(m_mutex);
    return m_registry.count(key) != 0;
}

} // namespace quelt
