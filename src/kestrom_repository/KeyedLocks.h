#pragma once

// Read/write locks made per key on first use and dropped again once nobody
// holds or waits for them. A repository takes a key's write side across a
// subscription and its read side to look the key up.

#include <AsyncReadWriteLock.h>

#include <map>
#include <memory>
#include <optional>

namespace quelt::kestrom {

template <typename Key>
class KeyedLocks {
    struct Entry {
        walletcore::transport::AsyncReadWriteLock lock;
        int users = 0; // holders and waiters
    };
    using Map = std::map<Key, std::shared_ptr<Entry>>;

public:
    // One use of a key's lock, counted from the moment it is taken up so
    // the lock is never dropped while its user waits for it. Its end lets
    // the hold go, then drops the lock when nobody else uses it and the
    // table still has it.
    class Use {
    public:
        Use() = default;
        Use(const Use &) = delete;
        Use &operator=(const Use &) = delete;
        ~Use()
        {
            hold.release();
            if (!m_entry)
                return;
            --m_entry->users;
            if (const auto map = m_map.lock())
                dropIfFree(*map, *m_key);
        }

        walletcore::transport::AsyncReadWriteLock::Hold hold;

    private:
        friend class KeyedLocks;
        std::shared_ptr<Entry> m_entry;
        std::weak_ptr<Map> m_map;
        std::optional<Key> m_key;
    };

    // The key's lock, with `use` counted on it: made when `create`, else
    // null (and `use` left empty) when the key has none.
    walletcore::transport::AsyncReadWriteLock *take(Use &use, const Key &key, bool create)
    {
        std::shared_ptr<Entry> entry;
        if (const auto it = m_map->find(key); it != m_map->end())
            entry = it->second;
        else if (create)
            entry = m_map->emplace(key, std::make_shared<Entry>()).first->second;
        else
            return nullptr;
        ++entry->users;
        use.m_entry = entry;
        use.m_map = m_map;
        use.m_key = key;
        return &entry->lock;
    }

    // Drops every lock nobody holds or waits for; a lock in use stays until
    // its last use ends.
    void dropUnused()
    {
        for (auto it = m_map->begin(); it != m_map->end();)
            it = it->second->users == 0 ? m_map->erase(it) : std::next(it);
    }

private:
    static void dropIfFree(Map &map, const Key &key)
    {
        const auto it = map.find(key);
        if (it != map.end() && it->second->users == 0)
            map.erase(it);
    }

    std::shared_ptr<Map> m_map = std::make_shared<Map>();
};

} // namespace quelt::kestrom
