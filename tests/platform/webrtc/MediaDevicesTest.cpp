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

} // namespace
} // namespace quelt::webrtc
