/*
 * Checks how the devices helper turns a raw device listing into choosable lists and a default
 * device for input and output. A scripted source supplies the listing, and the helper answers from
 * what its last finished load gave, so a test must await `loadDevicesInfo()` before it sees a
 * change in the source. The tests keep a shared pointer to the source and alter it between loads,
 * to add a device or to make the listing throw.
 */
#include <Await.h>
#include <CallDevicesHelper.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace quelt::call {
namespace {

using quelt::test::await;

class TableSource : public ICallDeviceSource {
public:
    QList<MediaDeviceInfo> enumerateDevices() override
    {
        if (fail)
            throw std::runtime_error("no devices");
        return devices;
    }
    // Keeps the callback so that a test can announce a device change itself.
    void setDeviceChangeHandler(std::function<void(const QString &)> h) override { handler = std::move(h); }

    QList<MediaDeviceInfo> devices;
    bool fail = false;
    std::function<void(const QString &)> handler;
};

MediaDeviceInfo out(const char *id, const char *label)
{
    return {QString::fromUtf8(id), QStringLiteral("audiooutput"), QString::fromUtf8(label)};
}
MediaDeviceInfo in(const char *id, const char *label)
{
    return {QString::fromUtf8(id), QStringLiteral("audioinput"), QString::fromUtf8(label)};
}

TEST(CallDevicesHelperTest, DefaultDeviceTable)
{
    struct Case {
        const char *what;
        QList<MediaDeviceInfo> devices;
        std::optional<MediaDeviceInfo> output;
    };
    // The default is found by label: the real device's label must occur within the pseudo-device's
    // label. Thus "Default - Speakers (USB Audio)" contains "Speakers", and usb1 wins over the
    // fuller match usb2 because it is listed earlier. Every string contains the empty one, so a
    // blank label has to be ruled out separately.
    const QList<Case> cases{
        {"the USB example",
         {out("default", "Default - Speakers (USB Audio)"), out("hdmi", "HDMI"), out("usb", "Speakers (USB Audio)")},
         out("usb", "Speakers (USB Audio)")},
        {"no pseudo-device gives none", {out("hdmi", "HDMI"), out("usb", "Speakers (USB Audio)")}, std::nullopt},
        {"no real device behind it", {out("default", "Default - Speakers (USB Audio)"), out("hdmi", "HDMI")}, std::nullopt},
        {"the first match wins",
         {out("default", "Default - Speakers (USB Audio)"), out("usb1", "Speakers"), out("usb2", "Speakers (USB Audio)")},
         out("usb1", "Speakers")},
        {"an input's pseudo-device names no output",
         {in("default", "Default - Speakers (USB Audio)"), out("usb", "Speakers (USB Audio)")}, std::nullopt},
        {"an empty label names no device", {out("default", "Default - Speakers"), out("blank", "")}, std::nullopt},
        {"the pseudo-device is never its own match", {out("default", "Default")}, std::nullopt},
    };
    for (const Case &c : cases) {
        // A new source and helper for each row keep one row's loaded list from reaching the next,
        // which the check before the load depends on.
        auto source = std::make_shared<TableSource>();
        source->devices = c.devices;
        CallDevicesHelper helper(source);
        EXPECT_EQ(helper.defaultAudioOutput(), std::nullopt) << "nothing before the first load";
        await(helper.loadDevicesInfo());
        EXPECT_EQ(helper.defaultAudioOutput(), c.output) << c.what;
    }
}

TEST(CallDevicesHelperTest, ChoosableListsFollowTheLastLoad)
{
    auto source = std::make_shared<TableSource>();
    // "default sink" begins with a lower-case "default" and drops out of the output list, so two
    // of the three outputs remain.
    source->devices = {out("default", "Default - Speakers"), out("x", "default sink"), out("y", "Speakers"),
                       in("default", "Default - Mic"), in("m", "Mic"), {QStringLiteral("/dev/video0"), QStringLiteral("videoinput"), QStringLiteral("Cam")}};
    CallDevicesHelper helper(source);
    await(helper.loadDevicesInfo());
    // "Default - …" begins with an upper-case letter: it stays listed.
    EXPECT_EQ(helper.audioOutputDevices(), (QList<MediaDeviceInfo>{out("default", "Default - Speakers"), out("y", "Speakers")}));
    EXPECT_EQ(helper.audioInputDevices(), (QList<MediaDeviceInfo>{in("default", "Default - Mic"), in("m", "Mic")}));
    EXPECT_EQ(helper.defaultAudioInput(), in("m", "Mic"));
    EXPECT_EQ(helper.audioOutputDeviceMaps().size(), 2);
    EXPECT_EQ(helper.defaultAudioInputMap().toMap().value(QStringLiteral("deviceId")), "m");

    // A device plugged in later is offered only after the next load.
    source->devices.append(out("new", "Headset"));
    // Calling the stored handler relies on the helper having registered one; an empty
    // `std::function` would throw here. The announcement by itself leaves the list at two entries.
    source->handler(QStringLiteral("added audiooutput Headset"));
    EXPECT_EQ(helper.audioOutputDevices().size(), 2);
    await(helper.loadDevicesInfo());
    EXPECT_EQ(helper.audioOutputDevices().size(), 3);
}

TEST(CallDevicesHelperTest, ListingFailureReachesTheCaller)
{
    auto source = std::make_shared<TableSource>();
    source->devices = {out("y", "Speakers")};
    CallDevicesHelper helper(source);
    await(helper.loadDevicesInfo());
    source->fail = true;
    // The exception passes through the awaited task to the caller, and the list from the first
    // load is not cleared on the way.
    EXPECT_THROW(await(helper.loadDevicesInfo()), std::runtime_error);
    EXPECT_EQ(helper.audioOutputDevices().size(), 1) << "the last list stays";
}

} // namespace
} // namespace quelt::call
