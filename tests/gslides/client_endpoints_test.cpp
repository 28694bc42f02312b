// Which addresses may stand in for Google.
#include <gtest/gtest.h>

#include "gslides/endpoints.h"

namespace {

namespace gc = gslides::client;

TEST(GoogleOverride, takes_only_a_bare_loopback_origin) {
    const std::vector<std::pair<std::string, std::string>> accepted = {
        {"http://127.0.0.1:8931", "http://127.0.0.1:8931"},   {"http://127.8.9.10:1/", "http://127.8.9.10:1"},
        {" https://localhost:443 ", "https://localhost:443"}, {"http://[::1]:9000", "http://[::1]:9000"},
        {"http://LOCALHOST:7", "http://localhost:7"},
    };
    for (const auto& [value, origin] : accepted) {
        SCOPED_TRACE(value);
        auto endpoints = gc::endpoints_from_override(value);
        ASSERT_TRUE(endpoints.ok()) << endpoints.error();
        EXPECT_EQ(endpoints->slides_api, origin);
        EXPECT_EQ(endpoints->docs_api, origin);
        EXPECT_EQ(endpoints->google_api, origin);
        EXPECT_EQ(endpoints->slides_base(), origin + "/v1/presentations");
        EXPECT_EQ(endpoints->drive_base(), origin + "/drive/v3/files");
    }
    // The host has to match as a whole: 127.0.0.1.evil.net only begins like a loopback address.
    // User info, a path, a query, a missing scheme and the octet 256 are refused too, and so is an
    // empty value.
    for (const std::string refused :
         {"http://10.0.0.1:80", "http://128.0.0.1", "http://127.0.0.1.evil.net", "http://localhost.evil.net",
          "ftp://127.0.0.1", "http://user@127.0.0.1", "http://127.0.0.1/v1", "http://127.0.0.1?x=1", "127.0.0.1:80",
          "http://127.0.0.256", "http://[::2]", ""}) {
        EXPECT_FALSE(gc::endpoints_from_override(refused).ok()) << refused;
    }
}

TEST(GoogleOverride, a_loopback_origin_serves_pictures_over_its_own_scheme_and_host) {
    const auto endpoints = gc::GoogleEndpoints::loopback("http://127.0.0.1:5000");
    EXPECT_EQ(endpoints.content_scheme, "http");
    // The picture domain is the bare host, without the port 5000 that the API addresses keep.
    EXPECT_EQ(endpoints.content_domains, std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(endpoints.docs_base(), "http://127.0.0.1:5000/v1/documents");
    // Without an override the three APIs live on three different hosts.
    const gc::GoogleEndpoints google;
    EXPECT_EQ(google.slides_base(), "https://slides.googleapis.com/v1/presentations");
    EXPECT_EQ(google.docs_base(), "https://docs.googleapis.com/v1/documents");
    EXPECT_EQ(google.drive_base(), "https://www.googleapis.com/drive/v3/files");
}

}  // namespace
