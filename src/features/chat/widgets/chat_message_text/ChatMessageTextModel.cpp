#include "ChatMessageTextModel.h"

#include "HtmlBlocks.h"
#include "Linkify.h"
#include "MarkdownBlocks.h"
#include "MessageTextDocument.h"
#include "S.h"

#include <QFontMetricsF>
#include <QHash>
#include <QQuickTextDocument>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

namespace quelt {

namespace {

QString kindName(MessageBlock::Kind kind)
{
    switch (kind) {
    case MessageBlock::Kind::Paragraph: return QStringLiteral("paragraph");
    case MessageBlock::Kind::Heading: return QStringLiteral("heading");
    case MessageBlock::Kind::Code: return QStringLiteral("code");
    case MessageBlock::Kind::Rule: return QStringLiteral("rule");
    case MessageBlock::Kind::Table: return QStringLiteral("table");
    case MessageBlock::Kind::Image: return QStringLiteral("image");
    }
    return {};
}

QVariantMap blockMap(const MessageBlock &block)
{
    QVariantMap map;
    map.insert(QStringLiteral("kind"), kindName(block.kind));
    map.insert(QStringLiteral("level"), block.level);
    map.insert(QStringLiteral("quoteDepth"), block.quoteDepth);
    map.insert(QStringLiteral("listDepth"), block.listDepth);
    map.insert(QStringLiteral("marker"), block.marker);
    map.insert(QStringLiteral("checkbox"), block.checkbox);
    map.insert(QStringLiteral("code"), block.code);
    map.insert(QStringLiteral("rows"), int(block.rows.size()));
    map.insert(QStringLiteral("columns"), block.rows.isEmpty() ? 0 : int(block.rows.front().size()));
    map.insert(QStringLiteral("headerRow"), block.headerRow);
    map.insert(QStringLiteral("source"), block.source);
    map.insert(QStringLiteral("alt"), block.alt);
    map.insert(QStringLiteral("title"), block.title);
    return map;
}

// Plain text, or a links-only body, as one paragraph of runs.
MessageBlocks paragraphOf(const LinkifyElements &elements)
{
    MessageBlock block;
    for (const LinkifyElement &element : elements) {
        QString text = elementText(element);
        text.replace(QLatin1Char('\n'), QChar(0x2028));
        MessageRun run{text, 0, elementUrl(element), -1, {}, {}};
        if (!block.runs.isEmpty() && block.runs.back().href.isEmpty() && run.href.isEmpty())
            block.runs.back().text += run.text;
        else
            block.runs.append(run);
    }
    return {block};
}

QList<int> intsOf(const QVariantList &list)
{
    QList<int> out;
    for (const QVariant &value : list)
        out.append(value.toInt());
    return out;
}

MessageTextStyle styleOf(const QFont &font, const QColor &text, const QColor &link, const QColor &codeBackground,
                         const QFont &codeFont, const MentionPrefixes &mentions, qreal reserveWidth,
                         const QList<int> &revealed)
{
    MessageTextStyle style;
    style.font = font;
    style.text = text;
    style.link = link;
    style.codeBackground = codeBackground;
    style.codeFont = codeFont;
    style.mentions = mentions;
    style.reserveWidth = reserveWidth;
    style.revealed = revealed;
    return style;
}

MessageTextStyle longTextStyle(MessageTextStyle style, bool longText)
{
    style.preferNoShaping = longText;
    return style;
}

QTextDocument *documentOf(QQuickTextDocument *document)
{
    return document ? document->textDocument() : nullptr;
}

} // namespace

ChatMessageTextModel::ChatMessageTextModel(QObject *parent) : QObject(parent) {}

void ChatMessageTextModel::classBegin()
{
    m_beingMade = true;
}

void ChatMessageTextModel::componentComplete()
{
    m_beingMade = false;
    updateLightText();
}

void ChatMessageTextModel::holdLightText()
{
    m_held = true;
}

void ChatMessageTextModel::releaseLightText()
{
    if (!m_held)
        return;
    m_held = false;
    updateLightText();
}

void ChatMessageTextModel::inputsChanged()
{
    m_stale = true;
    emit inputChanged();
    if (m_built)
        emit renderedChanged();
    updateLightText();
}

void ChatMessageTextModel::setLightFont(const QFont &font)
{
    if (font == m_lightFont && m_lightStyled)
        return;
    m_lightFont = font;
    m_lightStyled = true;
    emit lightStyleChanged();
    updateLightText();
}

void ChatMessageTextModel::setLightLinkColor(const QColor &color)
{
    if (color == m_lightLink)
        return;
    m_lightLink = color;
    emit lightStyleChanged();
    updateLightText();
}

void ChatMessageTextModel::setLightReserve(qreal reserve)
{
    if (qFuzzyCompare(reserve + 1, m_lightReserve + 1))
        return;
    m_lightReserve = reserve;
    emit lightStyleChanged();
    updateLightText();
}

void ChatMessageTextModel::updateLightText()
{
    // Only models asked for a light text make one, and only once their
    // inputs are all given.
    if (!m_lightStyled || m_beingMade || m_held)
        return;
    const QString next = light() ? styledText(m_lightFont, m_lightLink, m_lightReserve) : QString();
    if (next == m_lightText)
        return;
    m_lightText = next;
    if (m_lightTarget)
        m_lightTarget->setProperty("text", m_lightText);
    emit lightTextChanged();
}

void ChatMessageTextModel::setLightTarget(QObject *target)
{
    if (target == m_lightTarget)
        return;
    if (m_lightTarget)
        m_lightTarget->setProperty("text", QString());
    m_lightTarget = target;
    if (m_lightTarget)
        m_lightTarget->setProperty("text", m_lightText);
    emit lightTargetChanged();
}

void ChatMessageTextModel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    inputsChanged();
}

void ChatMessageTextModel::setContent(const QVariantMap &content)
{
    const QJsonObject json = QJsonObject::fromVariantMap(content);
    if (json == m_content)
        return;
    m_content = json;
    inputsChanged();
}

void ChatMessageTextModel::setEventId(const QString &eventId)
{
    if (eventId == m_eventId)
        return;
    m_eventId = eventId;
    inputsChanged();
}

void ChatMessageTextModel::setMarkdown(bool markdown)
{
    if (markdown == m_markdown)
        return;
    m_markdown = markdown;
    inputsChanged();
}

void ChatMessageTextModel::setEnvironment(MessageTextEnvironment *environment)
{
    if (environment == m_environment)
        return;
    m_environment = environment;
    emit environmentChanged();
    // Mentions are known by the environment's prefixes.
    updateLightText();
}

void ChatMessageTextModel::ensureBuilt() const
{
    if (m_built && !m_stale)
        return;
    m_built = true;
    m_stale = false;
    m_light = -1;
    m_isMarkdown = m_markdown;
    if (m_markdown) {
        m_prepared = {TextMessageType::Simple, m_text};
        m_blocks = markdownBlocks(m_text);
    } else {
        m_prepared = prepareMessageText(m_text, m_content);
        switch (m_prepared.type) {
        case TextMessageType::Simple:
            m_blocks = paragraphOf(linkify(m_prepared.text, {Linkifier::Url, Linkifier::Email}));
            break;
        case TextMessageType::Linked:
            m_blocks = paragraphOf(linkedElements(m_prepared.text));
            break;
        case TextMessageType::Html:
            m_blocks = htmlMessageBlocks(m_prepared.text);
            break;
        }
    }
    qsizetype length = 0;
    for (const MessageBlock &block : m_blocks) {
        length += block.code.size();
        for (const MessageRun &run : block.runs)
            length += run.text.size();
        for (const auto &row : block.rows)
            for (const auto &cell : row)
                for (const MessageRun &run : cell)
                    length += run.text.size();
    }
    m_longText = length >= MessageTextDocument::kLongText;
    m_blockMaps.clear();
    m_itemMaps.clear();
    for (qsizetype i = 0; i < m_blocks.size(); ++i) {
        const MessageBlock &block = m_blocks[i];
        QVariantMap map = blockMap(block);
        map.insert(QStringLiteral("index"), int(i));
        m_blockMaps.append(map);
        const bool text = block.kind == MessageBlock::Kind::Paragraph || block.kind == MessageBlock::Kind::Heading;
        if (!text) {
            m_itemMaps.append(map);
            continue;
        }
        if (!m_itemMaps.isEmpty()) {
            QVariantMap last = m_itemMaps.back().toMap();
            if (last.value(QStringLiteral("kind")) == QLatin1String("text")) {
                last.insert(QStringLiteral("last"), int(i));
                m_itemMaps.back() = last;
                continue;
            }
        }
        m_itemMaps.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("text")},
                                      {QStringLiteral("first"), int(i)},
                                      {QStringLiteral("last"), int(i)},
                                      {QStringLiteral("quoteDepth"), block.quoteDepth},
                                      {QStringLiteral("listDepth"), 0},
                                      {QStringLiteral("marker"), QString()},
                                      {QStringLiteral("checkbox"), -1}});
    }
}

QString ChatMessageTextModel::rendering() const
{
    ensureBuilt();
    if (m_isMarkdown)
        return QStringLiteral("markdown");
    switch (m_prepared.type) {
    case TextMessageType::Simple: return QStringLiteral("simple");
    case TextMessageType::Linked: return QStringLiteral("linked");
    case TextMessageType::Html: return QStringLiteral("html");
    }
    return {};
}

QString ChatMessageTextModel::preparedText() const
{
    ensureBuilt();
    return m_prepared.text;
}

QVariantList ChatMessageTextModel::blocks() const
{
    ensureBuilt();
    return m_blockMaps;
}

bool ChatMessageTextModel::light() const
{
    ensureBuilt();
    if (m_light < 0)
        m_light = lightBlocks() ? 1 : 0;
    return m_light == 1;
}

bool ChatMessageTextModel::lightBlocks() const
{
    if (m_isMarkdown || m_longText || m_itemMaps.size() != 1)
        return false;
    const QVariantMap item = m_itemMaps.front().toMap();
    if (item.value(QStringLiteral("kind")) != QLatin1String("text"))
        return false;
    const int last = item.value(QStringLiteral("last")).toInt();
    for (int i = 0; i <= last && i < m_blocks.size(); ++i) {
        const MessageBlock &block = m_blocks[i];
        if (block.kind != MessageBlock::Kind::Paragraph || !block.marker.isEmpty() || block.quoteDepth > 0)
            return false;
        for (const MessageRun &run : block.runs) {
            if (run.spoiler >= 0 || run.has(MessageRun::Code))
                return false;
        }
    }
    return true;
}

QString ChatMessageTextModel::styledText(const QFont &font, const QColor &link, qreal reserveWidth) const
{
    ensureBuilt();
    const MentionPrefixes prefixes = mentions();
    QString out;
    for (qsizetype b = 0; b < m_blocks.size(); ++b) {
        if (b > 0)
            out += QLatin1String("<br>");
        for (const MessageRun &run : m_blocks[b].runs) {
            QString text = run.text.toHtmlEscaped();
            text.replace(QChar(0x2028), QLatin1String("<br>"));
            if (run.has(MessageRun::Bold))
                text = QLatin1String("<b>") + text + QLatin1String("</b>");
            if (run.has(MessageRun::Italic))
                text = QLatin1String("<i>") + text + QLatin1String("</i>");
            if (run.has(MessageRun::Underline))
                text = QLatin1String("<u>") + text + QLatin1String("</u>");
            if (run.has(MessageRun::Strike))
                text = QLatin1String("<s>") + text + QLatin1String("</s>");
            if (!run.href.isEmpty() && prefixes.isMention(run.href)) {
                text = QStringLiteral("<a href=\"%1\" style=\"text-decoration:none\"><font color=\"%2\">%3</font></a>")
                           .arg(run.href.toHtmlEscaped(), link.name(), text);
            } else if (!run.href.isEmpty()) {
                text = QStringLiteral("<a href=\"%1\">%2</a>").arg(run.href.toHtmlEscaped(), text);
            } else if (run.color.isValid()) {
                text = QStringLiteral("<font color=\"%1\">%2</font>").arg(run.color.name(), text);
            }
            out += text;
        }
    }
    if (reserveWidth > 0) {
        // One measurement per font: a list makes many of these.
        static QHash<QString, qreal> advances;
        const QString key = font.key();
        auto found = advances.constFind(key);
        if (found == advances.constEnd())
            found = advances.insert(key, std::max<qreal>(1, QFontMetricsF(font).horizontalAdvance(QChar(0x00A0))));
        const qreal space = *found;
        QString room;
        for (int i = int(std::ceil(reserveWidth / space)); i > 0; --i)
            room += QLatin1String("&nbsp;");
        // Non-breaking spaces draw nothing: no colour of their own needed.
        out += QLatin1Char(' ') + room;
    }
    return out;
}

bool ChatMessageTextModel::lightFor(const QString &text, const QVariantMap &content) const
{
    ChatMessageTextModel other;
    other.setText(text);
    other.setContent(content);
    return other.light();
}

QString ChatMessageTextModel::renderingFor(const QString &text, const QVariantMap &content) const
{
    ChatMessageTextModel other;
    other.setText(text);
    other.setContent(content);
    return other.rendering();
}

QString ChatMessageTextModel::styledTextFor(const QString &text, const QVariantMap &content, const QFont &font,
                                            const QColor &link, qreal reserveWidth) const
{
    ChatMessageTextModel other;
    other.setEnvironment(m_environment);
    other.setText(text);
    other.setContent(content);
    return other.styledText(font, link, reserveWidth);
}

QVariantList ChatMessageTextModel::items() const
{
    ensureBuilt();
    return m_itemMaps;
}

const MessageBlocks &ChatMessageTextModel::messageBlocks() const
{
    ensureBuilt();
    return m_blocks;
}

MentionPrefixes ChatMessageTextModel::mentions() const
{
    return m_environment ? m_environment->mentions() : MentionPrefixes{};
}

void ChatMessageTextModel::fillGroup(QQuickTextDocument *document, int first, int last, const QFont &font,
                                     const QColor &text, const QColor &link, const QColor &codeBackground,
                                     const QFont &codeFont, const QVariantList &headingFonts, qreal blockSpacing,
                                     qreal reserveWidth, const QVariantList &revealed) const
{
    ensureBuilt();
    QTextDocument *target = documentOf(document);
    if (!target || first < 0 || last < first || last >= m_blocks.size())
        return;
    MessageTextStyle style = longTextStyle(
        styleOf(font, text, link, codeBackground, codeFont, mentions(), reserveWidth, intsOf(revealed)), m_longText);
    for (const QVariant &heading : headingFonts)
        style.headingFonts.append(heading.value<QFont>());
    style.blockSpacing = blockSpacing;
    MessageTextDocument::fillGroup(*target, m_blocks, first, last, style);
}

void ChatMessageTextModel::fillTable(QQuickTextDocument *document, int index, const QFont &font, const QColor &text,
                                     const QColor &link, const QColor &codeBackground, const QFont &codeFont,
                                     const QVariantList &revealed) const
{
    ensureBuilt();
    QTextDocument *target = documentOf(document);
    if (!target || index < 0 || index >= m_blocks.size())
        return;
    MessageTextDocument::fillTable(
        *target, m_blocks[index],
        longTextStyle(styleOf(font, text, link, codeBackground, codeFont, mentions(), 0, intsOf(revealed)), m_longText));
}

void ChatMessageTextModel::fillCode(QQuickTextDocument *document, int index, const QFont &font,
                                    const QColor &text) const
{
    ensureBuilt();
    QTextDocument *target = documentOf(document);
    if (!target || index < 0 || index >= m_blocks.size())
        return;
    target->clear();
    target->setDocumentMargin(0);
    target->setDefaultFont(font);
    QTextCursor cursor(target);
    QTextBlockFormat lines;
    lines.setLineHeight(140, QTextBlockFormat::ProportionalHeight);
    cursor.setBlockFormat(lines);
    QTextCharFormat plain;
    plain.setForeground(text);
    cursor.insertText(m_blocks[index].code, plain);
}

QVariantList ChatMessageTextModel::tableLines(QQuickTextDocument *document) const
{
    QVariantList out;
    if (const QTextDocument *target = documentOf(document)) {
        for (const QRectF &line : MessageTextDocument::tableLines(*target))
            out.append(QVariantMap{{QStringLiteral("x"), line.x()},
                                   {QStringLiteral("y"), line.y()},
                                   {QStringLiteral("width"), line.width()},
                                   {QStringLiteral("height"), line.height()}});
    }
    return out;
}

bool ChatMessageTextModel::hasDecorations(int first, int last) const
{
    ensureBuilt();
    for (int i = std::max(first, 0); i <= last && i < m_blocks.size(); ++i) {
        if (!m_blocks[i].marker.isEmpty() || m_blocks[i].quoteDepth > 0)
            return true;
    }
    return false;
}

QVariantList ChatMessageTextModel::decorations(QQuickTextDocument *document, int first, int last) const
{
    ensureBuilt();
    QVariantList out;
    const QTextDocument *target = documentOf(document);
    if (!target || first < 0 || last < first || last >= m_blocks.size())
        return out;
    for (const TextDecoration &d : MessageTextDocument::decorations(*target, m_blocks, first, last, {})) {
        const QString kind = d.kind == TextDecoration::Kind::Marker     ? QStringLiteral("marker")
                             : d.kind == TextDecoration::Kind::Checkbox ? QStringLiteral("checkbox")
                                                                        : QStringLiteral("quote");
        out.append(QVariantMap{{QStringLiteral("kind"), kind},
                               {QStringLiteral("x"), d.rect.x()},
                               {QStringLiteral("y"), d.rect.y()},
                               {QStringLiteral("width"), d.rect.width()},
                               {QStringLiteral("height"), d.rect.height()},
                               {QStringLiteral("text"), d.text},
                               {QStringLiteral("checked"), d.checked}});
    }
    return out;
}

void ChatMessageTextModel::fillBlock(QQuickTextDocument *document, int index, const QFont &font, const QColor &text,
                                     const QColor &link, const QColor &codeBackground, const QFont &codeFont,
                                     qreal reserveWidth, const QVariantList &revealed) const
{
    ensureBuilt();
    QTextDocument *target = documentOf(document);
    if (!target || index < 0 || index >= m_blocks.size())
        return;
    MessageTextStyle style = longTextStyle(
        styleOf(font, text, link, codeBackground, codeFont, mentions(), reserveWidth, intsOf(revealed)), m_longText);
    MessageTextDocument::fill(*target, m_blocks[index].runs, style);
}

QString ChatMessageTextModel::linkAt(QQuickTextDocument *document, qreal x, qreal y) const
{
    const QTextDocument *target = documentOf(document);
    return target ? MessageTextDocument::linkAt(*target, {x, y}) : QString();
}

int ChatMessageTextModel::spoilerAt(QQuickTextDocument *document, qreal x, qreal y) const
{
    const QTextDocument *target = documentOf(document);
    return target ? MessageTextDocument::spoilerAt(*target, {x, y}) : -1;
}

QVariantList ChatMessageTextModel::spoilers(QQuickTextDocument *document) const
{
    QVariantList out;
    if (const QTextDocument *target = documentOf(document)) {
        for (const int spoiler : MessageTextDocument::spoilers(*target))
            out.append(spoiler);
    }
    return out;
}

QVariantList ChatMessageTextModel::spoilerRects(QQuickTextDocument *document, int spoiler) const
{
    QVariantList out;
    if (const QTextDocument *target = documentOf(document)) {
        for (const QRectF &rect : MessageTextDocument::spoilerRects(*target, spoiler))
            out.append(QVariantMap{{QStringLiteral("x"), rect.x()},
                                   {QStringLiteral("y"), rect.y()},
                                   {QStringLiteral("width"), rect.width()},
                                   {QStringLiteral("height"), rect.height()}});
    }
    return out;
}

bool ChatMessageTextModel::hasInlineCode(int first, int last) const
{
    ensureBuilt();
    for (int i = std::max(first, 0); i <= last && i < m_blocks.size(); ++i) {
        for (const MessageRun &run : m_blocks[i].runs) {
            if (run.has(MessageRun::Code))
                return true;
        }
        for (const auto &row : m_blocks[i].rows)
            for (const auto &cell : row)
                for (const MessageRun &run : cell)
                    if (run.has(MessageRun::Code))
                        return true;
    }
    return false;
}

QVariantList ChatMessageTextModel::codeRects(QQuickTextDocument *document) const
{
    QVariantList out;
    if (const QTextDocument *target = documentOf(document)) {
        for (const QRectF &rect : MessageTextDocument::codeRects(*target))
            out.append(QVariantMap{{QStringLiteral("x"), rect.x()},
                                   {QStringLiteral("y"), rect.y()},
                                   {QStringLiteral("width"), rect.width()},
                                   {QStringLiteral("height"), rect.height()}});
    }
    return out;
}

QString ChatMessageTextModel::selectedText(QQuickTextDocument *document, int start, int end,
                                           const QVariantList &revealed) const
{
    const QTextDocument *target = documentOf(document);
    return target ? MessageTextDocument::textBetween(*target, start, end, intsOf(revealed)) : QString();
}

bool ChatMessageTextModel::isMention(const QString &href) const
{
    return mentions().isMention(href);
}

QVariantList ChatMessageTextModel::linkMenuEntries() const
{
    const auto entry = [](const QString &title, int icon, const QString &family, const QString &action) {
        return QVariantMap{{QStringLiteral("title"), title},
                           {QStringLiteral("icon"), icon},
                           {QStringLiteral("iconFamily"), family},
                           {QStringLiteral("action"), action}};
    };
    return {entry(S().chat_copy_url(), 0xE879, QStringLiteral("QueltIcons24"), QStringLiteral("copyLink")),
            entry(S().chat_open_url_browser(), 0xE933, QStringLiteral("AppIcons24"), QStringLiteral("openBrowser")),
            entry(S().chat_copy_all(), 0xE879, QStringLiteral("QueltIcons24"), QStringLiteral("copyAll"))};
}

bool ChatMessageTextModel::runLinkAction(const QString &action, const QString &url) const
{
    if (!m_environment)
        return false;
    if (action == QLatin1String("copyLink")) {
        m_environment->copyText(url);
        return true;
    }
    if (action == QLatin1String("openBrowser"))
        return m_environment->openInBrowser(url);
    if (action == QLatin1String("copyAll")) {
        m_environment->copyText(preparedText());
        return true;
    }
    return false;
}

void ChatMessageTextModel::copyText(const QString &text) const
{
    if (m_environment)
        m_environment->copyText(text);
}

void ChatMessageTextModel::openLink(const QString &url) const
{
    ensureBuilt();
    if (!m_environment || url.isEmpty())
        return;
    if (m_isMarkdown && !url.startsWith(QLatin1String("https://")))
        return;
    m_environment->launch(url);
}

} // namespace quelt
