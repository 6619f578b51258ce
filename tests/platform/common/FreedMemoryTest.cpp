#include "FreedMemory.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// Resident anonymous memory of this process, in KiB.
qint64 residentAnonymousKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const auto match = QRegularExpression(QStringLiteral("RssAnon:\\s+(\\d+) kB")).match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// Many small blocks, freed, with one still in use above them: the
// allocator keeps their pages until it is asked to give them back.
TEST(FreedMemoryTest, FreedPagesBelowBlocksInUseGoBackToTheSystem)
{
#if defined(__GLIBC__)
    constexpr std::size_t kBlocks = 16 * 1024; // 64 MiB of 4 KiB blocks
    std::vector<char *> blocks;
    blocks.reserve(kBlocks);
    for (std::size_t i = 0; i < kBlocks; ++i) {
        auto *block = static_cast<char *>(std::malloc(4000));
        for (std::size_t at = 0; at < 4000; at += 512)
            block[at] = char(i);
        blocks.push_back(block);
    }
    char *above = static_cast<char *>(std::malloc(4000));
    above[0] = 1;
    for (char *block : blocks)
        std::free(block);
    const qint64 before = residentAnonymousKiB();
    quelt::releaseFreedMemory();
    const qint64 after = residentAnonymousKiB();
    std::free(above);
    ASSERT_GT(before, 0);
    EXPECT_GT(before - after, 32 * 1024) << "before " << before << " KiB, after " << after << " KiB";
#else
    GTEST_SKIP() << "only the GNU C library keeps freed pages this way";
#endif
}

// After one large block comes and goes (a sync answer), the C library on
// its own would serve the next blocks of half a megabyte from the heap and
// keep them resident once freed; set up for the program, they are mapped
// on their own and go back to the system as they are freed, on a worker
// thread's heap too.
TEST(FreedMemoryTest, BlocksFreedAfterALargeOneGoBackWithoutTrimming)
{
#if defined(__GLIBC__)
    quelt::returnFreedMemoryPromptly();
    qint64 kept = -1;
    std::thread worker([&kept] {
        auto touch = [](char *block, std::size_t size) {
            for (std::size_t at = 0; at < size; at += 4096)
                block[at] = 1;
        };
        constexpr std::size_t kLarge = 8 * 1024 * 1024;
        char *large = static_cast<char *>(std::malloc(kLarge));
        touch(large, kLarge);
        std::free(large);
        const qint64 before = residentAnonymousKiB();
        constexpr std::size_t kHalf = 512 * 1024;
        std::vector<char *> blocks;
        for (int i = 0; i < 24; ++i) {
            blocks.push_back(static_cast<char *>(std::malloc(kHalf)));
            touch(blocks.back(), kHalf);
        }
        for (char *block : blocks)
            std::free(block);
        kept = residentAnonymousKiB() - before;
    });
    worker.join();
    EXPECT_LT(kept, 2 * 1024) << kept << " KiB of 12 MiB freed stayed resident";
#else
    GTEST_SKIP() << "only the GNU C library keeps freed blocks this way";
#endif
}

} // namespace
