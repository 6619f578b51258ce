#include "MarkdownText.h"

#include <cmark-gfm.h>

#include <memory>

namespace quelt {

QString MarkdownText::toPlainText(const QString &markdown)
{
    const QByteArray source = markdown.toUtf8();
    std::unique_ptr<cmark_node, decltype(&cmark_node_free)> document(
        cmark_parse_document(source.constData(), size_t(source.size()), CMARK_OPT_DEFAULT), &cmark_node_free);
    if (!document)
        return markdown;
    char *rendered = cmark_render_plaintext(document.get(), CMARK_OPT_DEFAULT, 0);
    if (!rendered)
        return markdown;
    QString text = QString::fromUtf8(rendered);
    cmark_get_default_mem_allocator()->free(rendered);
    return text.trimmed();
}

} // namespace quelt
