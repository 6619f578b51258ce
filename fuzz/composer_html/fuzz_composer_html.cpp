// Any formatted body: reading it must end, keep the tree's lengths equal to
// the text's, stay within the nesting limit, and leave a tree that typing,
// styling and writing HTML work on.
#include "FormatHtml.h"
#include "MessageInputFormatManager.h"

#include <cstdint>
#include <cstdlib>
#include <functional>

using namespace quelt::chat;

namespace {

int depthOf(const FormatNodes &nodes)
{
    int depth = 0;
    for (const FormatNode &node : nodes)
        depth = std::max(depth, node.isTag() ? 1 + depthOf(node.children()) : 0);
    return depth;
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const QString html = QString::fromUtf8(reinterpret_cast<const char *>(data) + 2, qsizetype(size - 2));
    MessageInputFormatManager manager;
    const QString text = manager.setHtml(html);
    check(totalLength(manager.formatStyles()) == text.size());
    check(depthOf(manager.formatStyles()) <= format_html::kMaxNestingDepth);
    (void)manager.formatToHtml();

    // The composer then shows the text, and the user types and styles in it.
    manager.onTextChange(text);
    const int at = text.isEmpty() ? 0 : data[0] % int(text.size() + 1);
    QString edited = text;
    edited.insert(at, QStringLiteral("x\n"));
    manager.onTextChange(edited);
    check(totalLength(manager.formatStyles()) == edited.size());
    manager.setStyle(1 + data[1] % 7, at, FormatStyle::simple(FormatStyleType(1 + data[1] % 10)));
    check(totalLength(manager.formatStyles()) == edited.size());
    edited.remove(0, std::min<qsizetype>(edited.size(), data[1] % 5));
    manager.onTextChange(edited);
    check(totalLength(manager.formatStyles()) == edited.size());
    (void)manager.formatToHtml();
    return 0;
}
