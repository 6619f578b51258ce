/*
 * Holds what the message information screen shows and handles taps on donation transactions.
 * open() takes a snapshot of one message, splits its reactions into donations by day and emoji
 * counts, and builds the rows for QML; openItem() gathers the same input from a list item first. A
 * tap refers back to that snapshot by day and row, and the services it needs are looked up on the
 * first valid tap unless they were set before. Which body shows depends on both the snapshot and
 * the current tab.
 */
#include "ChatMessageInfoModel.h"

#include "ChatMessageItemRelations.h"
#include "DateTimeExtension.h"
#include "S.h"
#include "ChatMessagesListBinding.h"
#include "IInAppBrowser.h"
#include "IUrlOpener.h"
#include "ResolverScope.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QSettings>

Q_LOGGING_CATEGORY(lcMessageInfo, "quelt.chat.info")

namespace quelt {

ChatMessageInfoModel::ChatMessageInfoModel(QObject *parent) : QObject(parent) {}

ChatMessageInfoModel::~ChatMessageInfoModel() = default;

void ChatMessageInfoModel::open(const matrix::MatrixEvent &event, const QList<ChatUiModelReaction> &reactions,
                                NameLookup names)
{
    // An empty name counts as no name, so the screen falls back to the user id.
    const auto nameOf = [&names](const QString &userId) {
        const QString name = names ? names(userId) : QString();
        return name.isEmpty() ? userId : name;
    };
    m_event = event;
    m_senderName = nameOf(event.sender);
    auto split = ChatMessageInfoRules::split(reactions);
    m_emojis = std::move(split.emojis);
    m_days = ChatMessageInfoRules::groupByDay(std::move(split.donations));
    m_daysView.clear();
    const S texts;
    // Only the two day titles have a text here; any other key comes back unchanged.
    const TextLookup lookup = [texts](const QString &key) {
        if (key == QLatin1String("chat_main_date_today"))
            return texts.chat_main_date_today();
        if (key == QLatin1String("chat_main_date_yesterday"))
            return texts.chat_main_date_yesterday();
        return key;
    };
    // Read once for all days, so that titles such as today and yesterday agree with each other
    // even if midnight passes during the loop.
    const QDateTime now = QDateTime::currentDateTime();
    // Rows are built in the same order as m_days. tapTransaction indexes m_days with the positions
    // QML sees, so filtering or reordering only the view would make a tap hit another donation.
    for (const auto &day : std::as_const(m_days)) {
        QVariantList rows;
        for (const auto &donation : day.donations) {
            rows << QVariantMap{
                {QStringLiteral("donor"), nameOf(donation.event.sender)},
                {QStringLiteral("amount"), donation.amount},
                {QStringLiteral("symbol"), donation.symbol},
                {QStringLiteral("network"), donation.network},
                {QStringLiteral("time"), QDateTime::fromMSecsSinceEpoch(donation.event.originServerTs)},
                {QStringLiteral("transaction"), donation.transaction},
                {QStringLiteral("shortTransaction"), ChatMessageInfoRules::ellipseTransaction(donation.transaction)},
                {QStringLiteral("icon"), donation.icon.value_or(QString())},
            };
        }
        const QDateTime midnight(day.day, QTime(0, 0));
        m_daysView << QVariantMap{{QStringLiteral("date"), midnight},
                                  {QStringLiteral("title"), sendTime(midnight, now, lookup, {.showTodayLabel = true, .language = {}})},
                                  {QStringLiteral("donations"), rows}};
    }
    // Signals go out only after all fields are set, so bindings never read a mix of two messages.
    // currentTabChanged is emitted even if the tab was 0 already, because showsDonations notifies
    // through it and also depends on the new donations and emojis.
    m_currentTab = 0;
    emit contentChanged();
    emit currentTabChanged();
}

// Every failure returns before open() is called, so the content shown earlier stays as it was.
bool ChatMessageInfoModel::openItem(ChatMessagesListBinding *binding, const QString &itemId)
{
    if (!binding)
        return false;
    const auto *model = binding->listModel();
    const int row = model->rowOfItem(itemId);
    if (row < 0)
        return false;
    const auto &item = model->item(row);
    QList<ChatUiModelReaction> reactions;
    std::optional<matrix::MatrixEvent> event;
    if (const auto *message = std::get_if<ChatMessageUiModel>(&item)) {
        event = message->displayEvent();
        reactions = message->reactions;
    } else if (const auto *pending = std::get_if<ChatProcessingMessageUiModel>(&item)) {
        reactions = pending->reactions.value_or(QList<ChatUiModelReaction>());
        // An item still being processed has an event to show only once its state is complete; in
        // any other state `event` stays empty and the call returns false below.
        if (pending->processingMessage) {
            if (const auto *complete = std::get_if<ProcessingMessageComplete>(pending->processingMessage.get()))
                event = complete->displayEvent;
        }
    }
    if (!event)
        return false;
    // Reactions the item loaded itself replace those from the list model entirely, even when they
    // are an empty list; the two are not merged.
    if (const ChatMessageItemRelations *own = binding->relationsOf(itemId))
        reactions = own->reactions();
    QPointer<const ChatMessagesListModel> names(model);
    open(*event, reactions, [names](const QString &userId) { return names ? names->memberName(userId) : userId; });
    return true;
}

void ChatMessageInfoModel::setServices(Services services) { m_services = std::move(services); }

// Runs its lookup at most once: a value set by setServices or by an earlier tap is kept. Without
// stored preferences, `explorers` keeps its default hosts.
void ChatMessageInfoModel::ensureServices()
{
    if (m_services)
        return;
    Services services;
    if (Resolver *resolver = ResolverScope::find(this)) {
        services.browser = resolver->resolveOrNull<IInAppBrowser>();
        services.urlOpener = resolver->resolveOrNull<IUrlOpener>();
        if (const auto preferences = resolver->resolveOrNull<QSettings>())
            services.explorers = DonationExplorerHosts::fromPreferences(*preferences);
    }
    // Ensures an opener for services found here. Services given through setServices may still lack
    // one, which is why the tap checks again.
    if (!services.urlOpener)
        services.urlOpener = std::make_shared<SystemUrlOpener>();
    m_services = std::move(services);
}

// Donations come first, so whenever there are some, tab 0 is theirs; showsDonations relies on this
// order.
QStringList ChatMessageInfoModel::tabs() const
{
    QStringList out;
    if (!m_days.isEmpty())
        out << QStringLiteral("tokens");
    if (!m_emojis.isEmpty())
        out << QStringLiteral("emoji");
    return out;
}

// The index is not checked against tabs(). When both kinds exist, any index other than 0 shows the
// emoji counts.
void ChatMessageInfoModel::setCurrentTab(int index)
{
    if (index == m_currentTab)
        return;
    m_currentTab = index;
    emit currentTabChanged();
}

// With only emojis, tab 0 is the emoji tab, so the missing donations must be tested before the
// index. With only donations, the index doesn't matter.
bool ChatMessageInfoModel::showsDonations() const
{
    if (m_days.isEmpty())
        return false;
    return m_emojis.isEmpty() || m_currentTab == 0;
}

QVariantList ChatMessageInfoModel::emojis() const
{
    QVariantList out;
    for (const auto &emoji : m_emojis)
        out << QVariantMap{{QStringLiteral("key"), emoji.key}, {QStringLiteral("count"), emoji.count}};
    return out;
}

// Tries the in-app browser or the system browser as the rules decide, and ends by copying the id
// if neither applies. The returned word names what happened; an index out of range returns an
// empty string and does nothing.
QString ChatMessageInfoModel::tapTransaction(int day, int row)
{
    if (day < 0 || day >= m_days.size() || row < 0 || row >= m_days[day].donations.size())
        return {};
    ensureServices();
    const DonateReaction &donation = m_days[day].donations[row];
    const auto tap =
        ChatMessageInfoRules::transactionTap(donation, m_services->explorers, m_services->browser != nullptr);
    switch (tap) {
    case ChatMessageInfoRules::TransactionTap::OpenInApp:
        // Both dereferences in this switch hold because transactionTap names an opening action
        // only when openableBody gave an address. This action also implies a browser, since its
        // presence was passed in.
        m_services->browser->open(*ChatMessageInfoRules::openableBody(donation));
        return QStringLiteral("inApp");
    case ChatMessageInfoRules::TransactionTap::OpenInSystemBrowser:
        if (m_services->urlOpener && m_services->urlOpener->openUrl(*ChatMessageInfoRules::openableBody(donation)))
            return QStringLiteral("browser");
        // A failed opening leaves the switch and continues with the copy, so the user still gets
        // the transaction id.
        qCInfo(lcMessageInfo) << "the system browser did not open a transaction address; copying the id";
        break;
    case ChatMessageInfoRules::TransactionTap::CopyId:
        break;
    }
    // A given copy function takes the place of the clipboard; it doesn't run in addition to it.
    if (m_services->copy)
        m_services->copy(donation.transaction);
    else if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(donation.transaction);
    emit transactionCopied();
    return QStringLiteral("copied");
}

} // namespace quelt
