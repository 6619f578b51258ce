/*
 * Cuts a full user id down to its bare name, refusing ids that lack either half.
 */
#include "MatrixUserName.h"

#include <stdexcept>

namespace quelt {

QString matrixUserName(const QString &userId)
{
    const qsizetype colon = userId.indexOf(QLatin1Char(':'));
    if (colon <= 0 || colon == userId.size() - 1)
        throw std::invalid_argument("Pattern matching error");
    QString name = userId.left(colon);
    if (name.startsWith(QLatin1Char('@')))
        name.remove(0, 1);
    // Catches "@:host", whose colon at index 1 passes the first test.
    if (name.isEmpty())
        throw std::invalid_argument("Pattern matching error");
    return name;
}

} // namespace quelt
