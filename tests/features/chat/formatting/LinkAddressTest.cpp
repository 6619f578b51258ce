#include <FormatLinkAddress.h>
#include <QtGTestPrinters.h>

#include <gtest/gtest.h>

namespace quelt::chat {
namespace {

TEST(LinkAddressTest, EnteredAddressesAreTrimmedCompletedOrRefused)
{
    struct Case {
        QString entered;
        std::optional<QString> address;
    };
    const Case cases[] = {
        {" example.org ", "https://example.org"},
        {"example.org/a?b=c#d", "https://example.org/a?b=c#d"},
        {"example.org:8080/x", "https://example.org:8080/x"},
        {"http://example.org", "http://example.org"},
        {"HTTPS://Example.org/x", "HTTPS://Example.org/x"},
        {"mailto:someone@example.org", "mailto:someone@example.org"},
        {"javascript:alert(1)", std::nullopt},
        {"  JavaScript:alert(1)", std::nullopt},
        {"data:text/html,<script>alert(1)</script>", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"vbscript:x", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"https://", std::nullopt},
        {"mailto:", std::nullopt},
        {"exa mple.org", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(normalizeLinkAddress(c.entered), c.address) << c.entered.toStdString();
}

} // namespace
} // namespace quelt::chat
