#include "ChatRenderParametersManager.h"

#include <utility>

namespace quelt {

size_t ChatRenderParametersManager::slotOf(const QString &id, size_t hash) const
{
    size_t i = hash & m_mask;
    while (m_slots[i].used && !(m_slots[i].hash == hash && m_slots[i].key == id))
        i = (i + 1) & m_mask;
    return i;
}

void ChatRenderParametersManager::grow()
{
    // At most half full, so probe runs stay short.
    const size_t capacity = m_slots.empty() ? 64 : m_slots.size() * 2;
    std::vector<Slot> old(capacity);
    old.swap(m_slots);
    m_mask = capacity - 1;
    for (auto &slot : old) {
        if (!slot.used)
            continue;
        size_t i = slot.hash & m_mask;
        while (m_slots[i].used)
            i = (i + 1) & m_mask;
        m_slots[i] = std::move(slot);
    }
}

void ChatRenderParametersManager::setElementHeight(const QString &id, double height)
{
    if ((m_count + 1) * 2 > m_slots.size())
        grow();
    const size_t hash = QStringKeyHash()(id);
    Slot &slot = m_slots[slotOf(id, hash)];
    if (!slot.used) {
        slot = {hash, id, height, true};
        ++m_count;
    } else {
        slot.height = height;
    }
}

void ChatRenderParametersManager::removeData(const QString &id)
{
    if (m_count == 0)
        return;
    size_t hole = slotOf(id, QStringKeyHash()(id));
    if (!m_slots[hole].used)
        return;
    // Pull later entries of the run back into the hole unless that would
    // put them before their home slot, so no look-up stops short.
    for (size_t j = (hole + 1) & m_mask; m_slots[j].used; j = (j + 1) & m_mask) {
        const size_t home = m_slots[j].hash & m_mask;
        const bool staysAfterHole = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        if (staysAfterHole)
            continue;
        m_slots[hole] = std::move(m_slots[j]);
        hole = j;
    }
    m_slots[hole] = Slot{};
    --m_count;
}

void ChatRenderParametersManager::clear()
{
    m_slots.clear();
    m_mask = 0;
    m_count = 0;
}

} // namespace quelt
