/*
 * Splices a small QML snippet into the popup test page, opens the audio device selection through
 * it and drives the sheets by object name. The first sheet offers inputs or outputs, and a tap
 * there opens a second one listing the devices of that kind. A device tap is recorded in the
 * page's `chosen` list, while the answer of the sheets goes through `remember` and is read back
 * with `results()`. A separate plain test checks the text form of the choice.
 */
#include "PopupsQmlFixture.h"

#include <SelectAudioItem.h>

namespace quelt::test {
namespace {

// Goes inside the page's root object, so `remember` and `nav` resolve there. Two outputs share one
// label on purpose, which leaves the id as the sole way to tell them apart. `concat` assigns a new
// array, since changing a `var` array in place emits no change signal.
const char *kSheets = R"QML(
    property var chosen: []
    readonly property var inputs: [{ deviceId: "mic", kind: "audioinput", label: "Microphone" }]
    readonly property var outputs: [{ deviceId: "usb-a", kind: "audiooutput", label: "Speakers (USB Audio)" },
                                    { deviceId: "usb-b", kind: "audiooutput", label: "Speakers (USB Audio)" },
                                    { deviceId: "hdmi", kind: "audiooutput", label: "HDMI" }]
    function open(currentInput, currentOutput) {
        return remember(CallDevicesSheets.selectAudio(nav.currentItem, {
            currentInput: currentInput, currentOutput: currentOutput, inputs: inputs, outputs: outputs,
            onInput: device => chosen = chosen.concat(["input " + device.deviceId]),
            onOutput: device => chosen = chosen.concat(["output " + device.deviceId]) }))
    }
)QML";

class CallDeviceSheetsQmlTest : public PopupsQmlFixture {
protected:
    void SetUp() override
    {
        PopupsQmlFixture::SetUp();
        QString source = QString::fromUtf8(kPopupScreenQml);
        source.insert(source.indexOf(QLatin1String("import Quelt.Ui.Popups")), QStringLiteral("import Quelt.Features.Call\n"));
        // The last brace closes the root object, so the snippet becomes part of it. The position
        // is looked up after the import went in, because that insertion shifts all later text.
        source.insert(source.lastIndexOf(QLatin1Char('}')), QString::fromUtf8(kSheets));
        ASSERT_NE(helper->load(source, {}, QSize(800, 700)), nullptr);
        if (auto *controller = themeController())
            controller->setAnimationDuration(0);
    }

    QStringList chosen() const { return helper->rootObject()->property("chosen").toStringList(); }
    // A missing row also reads as unticked, so a false result proves something just when the row's
    // existence is checked too, as the tests do with `label()`.
    bool ticked(int row)
    {
        QQuickItem *entry = item(QStringLiteral("callDevice_%1").arg(row));
        QQuickItem *check = entry ? findIn(entry, QStringLiteral("callDeviceCheck")) : nullptr;
        return check && check->property("value").toBool();
    }
    QString label(int row)
    {
        QQuickItem *entry = item(QStringLiteral("callDevice_%1").arg(row));
        QQuickItem *text = entry ? findIn(entry, QStringLiteral("callDeviceLabel")) : nullptr;
        return text ? text->property("text").toString() : QString();
    }
    // The assertion leaves this helper alone: the calling test records a failure but runs on.
    void tap(const QString &name)
    {
        QQuickItem *target = item(name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        helper->click(target);
        settle();
    }
};

TEST_F(CallDeviceSheetsQmlTest, OutputsListTheDevicesAndTickOnlyTheMatchingId)
{
    // The arguments are the current input, here none, and then the current output.
    call("open", QVariant(), QVariantMap{{QStringLiteral("deviceId"), QStringLiteral("usb-b")},
                                         {QStringLiteral("label"), QStringLiteral("Speakers (USB Audio)")}});
    settle();
    ASSERT_NE(item(QStringLiteral("callSelectAudio")), nullptr);
    tap(QStringLiteral("callSelectAudioOutputs"));
    ASSERT_NE(item(QStringLiteral("callSelectDevice")), nullptr) << "the second sheet";
    EXPECT_EQ(label(0), "Speakers (USB Audio)");
    EXPECT_EQ(label(2), "HDMI");
    // Two devices with one label: only the one whose id matches is ticked.
    EXPECT_FALSE(ticked(0));
    EXPECT_TRUE(ticked(1));
    EXPECT_FALSE(ticked(2));
    helper->saveScreenshot(QStringLiteral("call_select_device_outputs"));

    tap(QStringLiteral("callDevice_2"));
    EXPECT_EQ(chosen(), QStringList{QStringLiteral("output hdmi")});
    EXPECT_EQ(item(QStringLiteral("callSelectDevice")), nullptr) << "the tap closes the sheet";
}

TEST_F(CallDeviceSheetsQmlTest, InputsWithNoCurrentDeviceTickNothing)
{
    call("open", QVariant(), QVariant());
    settle();
    tap(QStringLiteral("callSelectAudioInputs"));
    ASSERT_NE(item(QStringLiteral("callSelectDevice")), nullptr);
    EXPECT_EQ(label(0), "Microphone");
    EXPECT_FALSE(ticked(0));
    // Rows count from zero within the chosen kind: one microphone gives row 0 and no row 1,
    // although three outputs exist.
    EXPECT_EQ(item(QStringLiteral("callDevice_1")), nullptr);
    tap(QStringLiteral("callDevice_0"));
    EXPECT_EQ(chosen(), QStringList{QStringLiteral("input mic")});
}

TEST_F(CallDeviceSheetsQmlTest, DismissingTheFirstSheetOpensNoSecond)
{
    call("open", QVariant(), QVariant());
    settle();
    helper->saveScreenshot(QStringLiteral("call_select_audio"));
    tap(QStringLiteral("alertCancel"));
    settle();
    EXPECT_EQ(item(QStringLiteral("callSelectAudio")), nullptr);
    EXPECT_EQ(item(QStringLiteral("callSelectDevice")), nullptr);
    // A dismissed first sheet still answers, with no choice, and neither device callback runs.
    EXPECT_EQ(results(), QStringList{QStringLiteral("nothing")});
    EXPECT_TRUE(chosen().isEmpty());
}

TEST(SelectAudioItemTest, TextForm)
{
    EXPECT_EQ(call::SelectAudioItem::toText(call::SelectAudioItem::Inputs), "SelectAudioItem.inputs");
    EXPECT_EQ(call::SelectAudioItem::toText(call::SelectAudioItem::Outputs), "SelectAudioItem.outputs");
}

} // namespace
} // namespace quelt::test
