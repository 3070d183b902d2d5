// The URL authority parser against the web-platform-tests data, and the link rule over a table.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "core/link_rules.h"
#include "core/url_authority.h"

using namespace qv;

namespace {

nlohmann::json readData(const char* name) {
    std::ifstream in(std::string(QV_SOURCE_DIR) + "/host/tests/data/wpt/" + name);
    EXPECT_TRUE(in.good()) << name;
    return nlohmann::json::parse(in);
}

bool isSpecial(const std::string& protocol) {
    return protocol == "http:" || protocol == "https:" || protocol == "ws:" || protocol == "wss:" ||
           protocol == "ftp:" || protocol == "file:";
}

}  // namespace

TEST(UrlAuthority, AgreesWithWebPlatformTestsOnSchemeAndHost) {
    int checked = 0;
    for (const auto& c : readData("wpt-urltestdata.json")) {
        if (!c.is_object()) continue;
        std::string input = c["input"];
        std::optional<UrlAuthority> base;
        if (c["base"].is_string()) {
            base = parseUrlAuthority(c["base"].get<std::string>());
            if (!base) continue;  // the data's own invalid bases are not what this parser is for
        }
        auto url = parseUrlAuthority(input, base);
        bool failure = c.value("failure", false);
        if (failure) {
            // A special address this parser accepts although browsers fail it.
            if (url && url->special) ADD_FAILURE() << "accepted: " << input;
            ++checked;
            continue;
        }
        std::string protocol = c["protocol"];
        if (!isSpecial(protocol)) continue;
        ++checked;
        if (!url) {
            ADD_FAILURE() << "refused: " << input << " (expected host " << c["hostname"] << ")";
            continue;
        }
        EXPECT_EQ(url->scheme + ":", protocol) << input;
        EXPECT_EQ(url->host, c["hostname"].get<std::string>()) << input;
        EXPECT_EQ(url->port, c["port"].get<std::string>()) << input;
    }
    EXPECT_GT(checked, 400);
}

TEST(UrlAuthority, DomainToAsciiAgreesWithWebPlatformTests) {
    for (const auto& c : readData("wpt-toascii.json")) {
        if (!c.is_object()) continue;
        std::string input = c["input"];
        auto url = parseUrlAuthority("https://" + input + "/x");
        if (c["output"].is_null()) {
            EXPECT_FALSE(url) << input << " gave " << (url ? url->host : "");
        } else {
            if (!url) {
                ADD_FAILURE() << "refused: " << input;
                continue;
            }
            EXPECT_EQ(url->host, c["output"].get<std::string>()) << input;
        }
    }
}

TEST(LinkRules, OpensOnlyPlainHttpsAddressesOnTheTrustedDomain) {
    struct Case {
        const char* url;
        bool open;
    };
    const Case cases[] = {
        {"https://etsy.com", true},
        {"https://www.etsy.com/listing/123/pub-quiz?ref=shop#reviews", true},
        {"https://a.b.c.etsy.com/", true},
        {"https://www.etsy.com:8443/listing/1", true},
        {"HTTPS://WWW.ETSY.COM/Listing/1", true},
        {"https://buyer:secret@www.etsy.com/listing/1", true},
        {"http://www.etsy.com/listing/1", false},
        {"ftp://www.etsy.com/", false},
        {"wss://www.etsy.com/", false},
        {"https://notetsy.com/listing/1", false},
        {"https://www.etsy.com.evil.com/", false},
        {"https://etsy.com.", false},
        {"https://www.etsy.com@evil.com/", false},
        {"https://evil.com@www.etsy.com@evil.com/", false},
        {"https://evil.com#@www.etsy.com/", false},
        {"https://a@b@www.etsy.com/", false},  // other parsers split at the first "@"
        {"https://www.etsy.com\\@evil.com/", false},
        {"https://evil.com\\.etsy.com/", false},
        {"https:\\\\www.etsy.com/", false},
        {"https:www.etsy.com/listing/1", false},
        {"https:///www.etsy.com/", false},
        {"https://www.et\tsy.com/", false},
        {"https://www.etsy.com/\nlisting", false},
        {"https://www.etsy\r\n.com/", false},
        {" https://www.etsy.com/", false},
        {"https://www.etsy.com/a b", false},
        {"https://www%2Eetsy.com/", false},
        {"https://%77ww.etsy.com/", false},
        {"https://evil.com%2F.etsy.com/", false},
        {"https://ｗｗｗ.etsy.com/", false},  // full-width letters map to the same host
        {"https://xn--bcher-kva.etsy.com/", true},
        {"https://bücher.etsy.com/", false},
        {"https://127.0.0.1/", false},
        {"https://0x7f.1/", false},
        {"https://2130706433/", false},
        {"https://[::1]/", false},
        {"https://www.etsy.com:99999/", false},
        {"mailto:shop@etsy.com", false},
        {"etsy.com/listing/1", false},
        {"", false},
        {"https://", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isTrustedLink(c.url, "etsy.com"), c.open) << c.url;
    EXPECT_FALSE(isTrustedLink("https://www.etsy.com/", "quorvane.com"));
    EXPECT_TRUE(isTrustedLink("https://download.quorvane.com/linux", "quorvane.com"));
}

TEST(UrlAuthority, HostFormsAsBrowsersReadThem) {
    struct Case {
        const char* url;
        const char* host;  // nullptr: the parser fails
    };
    const Case cases[] = {
        {"https://EXAMPLE.com", "example.com"},
        {"https://ex%41mple.com", "example.com"},
        {"https://0x7f.1", "127.0.0.1"},
        {"https://017700000001", "127.0.0.1"},
        {"https://192.168.257", "192.168.1.1"},
        {"https://1.2.3.4.5", nullptr},
        {"https://256.0.0.1", nullptr},
        {"https://[0:0::1]", "[::1]"},
        {"https://[::ffff:192.0.2.1]", "[::ffff:c000:201]"},
        {"https://bücher.de", "xn--bcher-kva.de"},
        {"https://a\\b.com", "a"},
        {"https://u:p@h.com:443", "h.com"},
        {"https://h.com:0x1", nullptr},
        {"https://%zz", nullptr},
        {"https://a%00b", nullptr},
    };
    for (const auto& c : cases) {
        auto url = parseUrlAuthority(c.url);
        if (!c.host) {
            EXPECT_FALSE(url) << c.url;
        } else {
            ASSERT_TRUE(url) << c.url;
            EXPECT_EQ(url->host, c.host) << c.url;
        }
    }
}
