// Any events others send: read into a timeline one batch and then one event
// at a time, the loaded events split around the list centre as the list
// does it on every insert, change and removal, and the items rebuilt after
// each step. Building must end without a crash, and no two items of a list
// may share a key (the view keys items and measured heights by it).
//
// Input: one control byte, then a JSON array of room events.
//   bit 0      system events shown
//   bits 1-3   events below the centre
//   bit 4      a thread list: the root is the event picked by bits 5-7
//   bits 5-7   how many events arrive in the first batch (the rest one by one)
#include "MessageItemsBuilder.h"
#include "MessageItemsText.h"
#include "MessagesData.h"
#include "Timeline.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

using namespace quelt;

namespace {

constexpr qsizetype kMaxEvents = 48;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkKeysUnique(const QList<ChatUiModel> &top, const QList<ChatUiModel> &bottom)
{
    QSet<QString> keys;
    for (const auto *list : {&top, &bottom}) {
        for (const auto &item : *list) {
            const QString key = itemId(item);
            if (keys.contains(key)) {
                std::fprintf(stderr, "two items keyed %s\n", qPrintable(key));
                std::abort();
            }
            keys.insert(key);
            (void)describeItem(item);
        }
    }
}

struct Run {
    matrix::Timeline timeline;
    MessageItemsBuilder builder;
    MessageItemsBuilder::Inputs inputs;
    MessagesData data;

    Run(const QString &roomId, const QString &ownUserId) : timeline(roomId, ownUserId)
    {
        inputs.timeline = &timeline;
        inputs.ownUserId = ownUserId;
        inputs.allMessagesLoaded = true;
    }

    void rebuild()
    {
        const MessageUiModels models = builder.build(data, inputs);
        if (qEnvironmentVariableIsSet("QUELT_FUZZ_VERBOSE"))
            std::fprintf(stderr, "--\n%s\n", qPrintable(describeItems(models)));
        checkKeysUnique(models.topItems, models.bottomItems);
        (void)builder.setNewEventAnimated();
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t control = bytes[0];
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char *>(bytes) + 1, qsizetype(size - 1)));
    if (!document.isArray())
        return 0;

    const QString roomId = QStringLiteral("!room:example.org");
    QList<matrix::MatrixEvent> events;
    for (const QJsonValue &value : document.array()) {
        if (events.size() == kMaxEvents)
            break;
        if (auto event = matrix::MatrixEvent::fromJson(value.toObject(), roomId, matrix::MatrixEvent::Shape::Room))
            events << *event;
    }
    if (events.isEmpty())
        return 0;

    Run run(roomId, events.first().sender);
    run.inputs.showSystemMessages = control & 1;
    const qsizetype bottom = (control >> 1) & 7;
    const qsizetype firstBatch = std::min<qsizetype>(events.size(), 1 + ((control >> 5) & 7));

    run.timeline.addNewer(events.mid(0, firstBatch));
    if (control & 0x10) {
        const auto &loaded = run.timeline.events();
        if (!loaded.isEmpty()) {
            const auto &root = loaded[((control >> 5) & 7) % loaded.size()];
            run.inputs.threadEvent = *root.event;
            run.inputs.threadDisplayEvent = displayEventOf(root);
        }
    }
    run.data = MessagesData::create(run.timeline.events(), bottom);
    run.rebuild();

    // The list follows the timeline's notices as it does on screen.
    QObject::connect(&run.timeline, &matrix::Timeline::inserted, [&run](int index) {
        run.data = run.data.insert(*run.timeline.events().at(index).event, run.timeline.events());
        run.rebuild();
    });
    QObject::connect(&run.timeline, &matrix::Timeline::changed, [&run](int index) {
        run.data = run.data.change(index, run.timeline.events());
        run.rebuild();
    });
    QObject::connect(&run.timeline, &matrix::Timeline::removed, [&run](int index) {
        try {
            run.data = run.data.remove(index).first;
        } catch (const std::out_of_range &) {
        }
        run.rebuild();
    });

    // The rest arrive one by one, every third as an older page.
    for (qsizetype i = firstBatch; i < events.size(); ++i) {
        if (i % 3 == 2)
            run.timeline.addOlder({events[i]});
        else
            run.timeline.addNewer({events[i]});
        run.data = MessagesData::create(run.timeline.events(), bottom);
        run.rebuild();
    }
    return 0;
}
