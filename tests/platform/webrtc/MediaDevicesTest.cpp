#include <MediaDevices.h>

#include <gtest/gtest.h>

namespace quelt::webrtc {
namespace {

TEST(MediaDevicesTest, DefaultPseudoDevicePerAudioKind)
{
    const QList<ProviderDevice> devices{
        {{QStringLiteral("alsa_output.usb"), QStringLiteral("audiooutput"), QStringLiteral("Speakers (USB Audio)")}, true},
        {{QStringLiteral("alsa_output.hdmi"), QStringLiteral("audiooutput"), QStringLiteral("HDMI")}, false},
        {{QStringLiteral("alsa_input.mic"), QStringLiteral("audioinput"), QStringLiteral("Microphone")}, false},
        {{QStringLiteral("/dev/video0"), QStringLiteral("videoinput"), QStringLiteral("Camera")}, true},
    };
    const QList<MediaDeviceInfo> out = MediaDevices::withDefaults(devices);
    // No input is the default: no input pseudo-device; cameras get none.
    ASSERT_EQ(out.size(), 5);
    EXPECT_EQ(out[0], (MediaDeviceInfo{QStringLiteral("default"), QStringLiteral("audiooutput"),
                                       QStringLiteral("Default - Speakers (USB Audio)")}));
    for (int i = 1; i < out.size(); ++i)
        EXPECT_EQ(out[i], devices[i - 1].info);
}

TEST(MediaDevicesTest, LabelsOfAnyTextAreMadeFitToShow)
{
    struct Case {
        QString label;
        QString shown;
    };
    const QList<Case> cases{
        {QStringLiteral("Plain"), QStringLiteral("Plain")},
        {QStringLiteral("  Tabs\tand\nlines  "), QStringLiteral("Tabs and lines")},
        {QStringLiteral("Bell\x07 and escape\x1b[31m"), QStringLiteral("Bell and escape[31m")},
        {QStringLiteral("Right") + QChar(0x202e) + QStringLiteral("toleft"), QStringLiteral("Righttoleft")},
        {QString(5000, u'x'), QString(200, u'x')},
        {QString(), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MediaDevices::cleanLabel(c.label), c.shown);
}

TEST(MediaDevicesTest, EnumerationOnThisMachineGivesWellFormedDevices)
{
    MediaDevices devices;
    for (const MediaDeviceInfo &device : devices.enumerateDevices()) {
        EXPECT_FALSE(device.deviceId.isEmpty());
        EXPECT_TRUE(QStringList({QStringLiteral("audioinput"), QStringLiteral("audiooutput"), QStringLiteral("videoinput")})
                        .contains(device.kind));
        EXPECT_LE(device.label.size(), 200);
    }
}

// With the test sources, the tone and the picture are the devices a call
// has, as far as the settings keep them; nothing else is listed.
TEST(MediaDevicesTest, TestSourcesStandForTheDevicesTheSettingsKeep)
{
    const struct {
        bool microphone;
        bool camera;
    } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "microphone " << c.microphone << ", camera " << c.camera);
        MediaSettings settings;
        settings.sources = MediaSourceMode::Test;
        settings.testMicrophone = c.microphone;
        settings.testCamera = c.camera;
        MediaDevices devices(settings);
        const QList<MediaDeviceInfo> listed = devices.enumerateDevices();
        EXPECT_EQ(listed.size(), int(c.microphone) + int(c.camera));
        const LocalDevices present = MediaDevices::present(listed);
        EXPECT_EQ(present.microphone, c.microphone);
        EXPECT_EQ(present.camera, c.camera);
    }
    const LocalDevices none = MediaDevices::present({{QStringLiteral("out"), QStringLiteral("audiooutput"), QStringLiteral("Speaker")}});
    EXPECT_FALSE(none.microphone || none.camera) << "a speaker is neither";
}

} // namespace
} // namespace quelt::webrtc
