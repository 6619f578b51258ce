#pragma once

#include <QString>

#include <string_view>
#include <vector>

namespace quelt {

// A plain byte hash of a string key, several times cheaper than Qt's
// seeded string hash, for the sets and maps rebuilt with every list change.
struct QStringKeyHash {
    size_t operator()(const QString &key) const
    {
        return std::hash<std::u16string_view>()(
            std::u16string_view(reinterpret_cast<const char16_t *>(key.utf16()), size_t(key.size())));
    }
};

// The measured heights of the rendered list items, by item key. The list
// view reports a height whenever an item is laid out again. A jump walks
// thousands of keys at once, so the keys live in one flat table (open
// addressing, linear probing): a look-up touches one slot, not a bucket and
// a node, and a slot's stored hash settles most misses without reading the
// key.
class ChatRenderParametersManager {
public:
    void setElementHeight(const QString &id, double height);
    // 0 when the item was never measured.
    double getElementHeight(const QString &id) const
    {
        if (m_count == 0)
            return 0.0;
        const size_t hash = QStringKeyHash()(id);
        for (size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
            const Slot &slot = m_slots[i];
            if (!slot.used)
                return 0.0;
            if (slot.hash == hash && slot.key == id)
                return slot.height;
        }
    }
    void removeData(const QString &id);
    void clear();
    size_t size() const { return m_count; }

private:
    struct Slot {
        size_t hash = 0;
        QString key;
        double height = 0;
        bool used = false;
    };
    void grow();
    // Where a key is, or the free slot it would take.
    size_t slotOf(const QString &id, size_t hash) const;

    std::vector<Slot> m_slots;
    size_t m_mask = 0;
    size_t m_count = 0;
};

} // namespace quelt
