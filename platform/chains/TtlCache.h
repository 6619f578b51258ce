#pragma once

#include "Clock.h"

#include <QHash>
#include <QString>

#include <chrono>
#include <optional>

namespace quelt::chains {

// A keyed cache whose entries expire a fixed time after they were stored,
// by the given clock. A stored value may itself be absent (an account the
// node does not know, say): get() then gives an entry holding nothing.
template <typename T>
class TtlCache {
public:
    struct Entry {
        std::optional<T> value;
    };

    TtlCache(QString name, std::chrono::milliseconds ttl, Clock &clock = Clock::system())
        : m_name(std::move(name)), m_ttl(ttl), m_clock(clock)
    {
    }

    std::optional<Entry> get(const QString &key)
    {
        const auto found = m_entries.constFind(key);
        if (found != m_entries.constEnd() && m_clock.monotonic() <= found->expiry) {
            ++m_hits;
            return Entry{found->value};
        }
        if (found != m_entries.constEnd())
            m_entries.erase(found);
        ++m_misses;
        return std::nullopt;
    }

    void set(const QString &key, std::optional<T> value)
    {
        m_entries.insert(key, Stored{std::move(value), m_clock.monotonic() + m_ttl});
    }

    // Drops every entry; the counters stay.
    void clear() { m_entries.clear(); }

    const QString &name() const { return m_name; }
    int hits() const { return m_hits; }
    int misses() const { return m_misses; }

private:
    struct Stored {
        std::optional<T> value;
        std::chrono::milliseconds expiry;
    };

    QString m_name;
    std::chrono::milliseconds m_ttl;
    Clock &m_clock;
    QHash<QString, Stored> m_entries;
    int m_hits = 0;
    int m_misses = 0;
};

} // namespace quelt::chains
