// The pages' Content-Security-Policy: the app's own schemes, and of the network only the pack
// service's origin when it is https or loopback http.
#include <gtest/gtest.h>

#include "core/page_policy.h"

namespace qv {
namespace {

TEST(PagePolicy, ServiceOriginOnlyForHttpsOrLoopbackHttp) {
    struct Case {
        const char* base;
        const char* origin;  // nullptr: no network origin at all
    };
    const Case cases[] = {
        {"https://packs.quorvane.com", "https://packs.quorvane.com"},
        {"https://Packs.Example.ORG:8443/base/", "https://packs.example.org:8443"},
        {"https://packs.example.org:443", "https://packs.example.org"},
        {"http://127.0.0.1:8787", "http://127.0.0.1:8787"},
        {"http://localhost:9000/x", "http://localhost:9000"},
        {"http://[::1]:8787", "http://[::1]:8787"},
        {"http://packs.example.org", nullptr},
        {"http://10.0.0.5:8787", nullptr},
        {"ftp://packs.example.org", nullptr},
        {"https://user:pw@packs.example.org", nullptr},
        {"https://evil.example; script-src *", nullptr},
        {"https://evil.example;frame-src", nullptr},
        {"not a url", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        auto origin = packServiceOrigin(c.base);
        if (c.origin) {
            ASSERT_TRUE(origin.has_value()) << c.base;
            EXPECT_EQ(*origin, c.origin) << c.base;
        } else {
            EXPECT_FALSE(origin.has_value()) << c.base << " -> " << origin.value_or("");
        }
    }
}

TEST(PagePolicy, NoInlineScriptAndNoOtherOrigin) {
    std::string policy = contentSecurityPolicy("http://127.0.0.1:8787/");
    EXPECT_NE(policy.find("default-src 'none'"), std::string::npos);
    EXPECT_NE(policy.find("script-src quorvane:;"), std::string::npos);
    EXPECT_NE(policy.find("connect-src quorvane: asset: blob: data: http://127.0.0.1:8787;"),
              std::string::npos);
    EXPECT_NE(policy.find("img-src quorvane: asset: blob: data: http://127.0.0.1:8787;"), std::string::npos);
    EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
    EXPECT_EQ(policy.find('*'), std::string::npos);
    // A setting that is not a usable service adds nothing of the network.
    EXPECT_EQ(contentSecurityPolicy("http://packs.example.org").find("http"), std::string::npos);
}

}  // namespace
}  // namespace qv
