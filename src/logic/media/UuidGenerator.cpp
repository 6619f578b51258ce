#include "UuidGenerator.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QUuid>

namespace quelt {

QString UuidGenerator::v4() const { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QString UuidGenerator::v1() const
{
    constexpr quint64 gregorianOffset = 0x01B21DD213814000ull;
    const quint64 ticks = quint64(QDateTime::currentMSecsSinceEpoch()) * 10'000ull + gregorianOffset
        + QRandomGenerator::global()->bounded(10'000u);
    const quint32 timeLow = quint32(ticks & 0xFFFFFFFFull);
    const quint16 timeMid = quint16((ticks >> 32) & 0xFFFF);
    const quint16 timeHi = quint16(((ticks >> 48) & 0x0FFF) | 0x1000);
    const quint16 clockSeq = quint16((QRandomGenerator::global()->generate() & 0x3FFF) | 0x8000);
    uchar node[6];
    const quint64 random = QRandomGenerator::global()->generate64();
    for (int i = 0; i < 6; ++i)
        node[i] = uchar(random >> (8 * i));
    node[0] |= 0x01;
    const QUuid uuid(timeLow, timeMid, timeHi, uchar(clockSeq >> 8), uchar(clockSeq & 0xFF), node[0], node[1], node[2],
                     node[3], node[4], node[5]);
    return uuid.toString(QUuid::WithoutBraces);
}

} // namespace quelt
