#pragma once

#include <QString>

#include <string_view>
#include <unordered_map>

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
// thousands of keys at once, so keys hash with a plain byte hash.
class ChatRenderParametersManager {
public:
    void setElementHeight(const QString &id, double height) { m_heights[id] = height; }
    // 0 when the item was never measured.
    double getElementHeight(const QString &id) const
    {
        const auto it = m_heights.find(id);
        return it == m_heights.end() ? 0.0 : it->second;
    }
    void removeData(const QString &id) { m_heights.erase(id); }
    void clear() { m_heights.clear(); }

private:
    std::unordered_map<QString, double, QStringKeyHash> m_heights;
};

} // namespace quelt
