// Any plain body read as markdown: the blocks are whole (markers only on
// list blocks, levels 1 to 6 on headings, tables rectangular).
#include "MarkdownBlocks.h"

#include <cstdint>
#include <cstdlib>

using namespace quelt;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString markdown = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const MessageBlock &block : markdownBlocks(markdown)) {
        check(block.quoteDepth >= 0 && block.listDepth >= 0);
        check(block.marker.isEmpty() || block.listDepth > 0);
        if (block.kind == MessageBlock::Kind::Heading)
            check(block.level >= 1 && block.level <= 6);
        if (block.kind == MessageBlock::Kind::Table) {
            check(!block.rows.isEmpty());
            for (const auto &row : block.rows)
                check(row.size() == block.rows.front().size());
        }
        (void)plainTextOf(block.runs);
    }
    return 0;
}
