#include "EmojisData.h"

namespace quelt {

bool EmojisData::compareSize(const EmojisData &other) const
{
    return favorites.size() == other.favorites.size() && recent.size() == other.recent.size()
        && categories.size() == other.categories.size();
}

bool ReactionsData::compareSize(const ReactionsData &other) const
{
    return recent.size() == other.recent.size() && categories.size() == other.categories.size();
}

} // namespace quelt
