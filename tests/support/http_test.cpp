#include "support/http.h"

#include <gtest/gtest.h>

#include "common/http_server.h"
#include "support/errors.h"

namespace calyra {
namespace {

TEST(Http, ReturnsStatusBodyAndFinalAddressAfterRedirects) {
    testing::LoopbackServer server;
    server.server().Get("/old", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/new"); });
    server.server().Get("/new", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<xs:schema/>", "application/xml");
    });
    server.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("not here", "text/plain");
    });
    server.start();

    auto redirected = http::get(server.url("/old"));
    EXPECT_EQ(redirected.status, 200);
    EXPECT_EQ(redirected.final_url, server.url("/new"));
    EXPECT_EQ(redirected.body, "<xs:schema/>");

    auto missing = http::get(server.url("/missing"));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "not here");
}

TEST(Http, TransportFailureNamesTheAddress) {
    std::string url;
    {
        testing::LoopbackServer closed;  // started and stopped: nobody listens there afterwards
        closed.start();
        url = closed.url("/x");
    }
    try {
        http::get(url);
        FAIL() << "expected a failure";
    } catch (const RuntimeError& error) {
        EXPECT_NE(std::string(error.what()).find(url), std::string::npos) << error.what();
    }
}

TEST(Http, RefusesBodiesLargerThanTheBound) {
    testing::LoopbackServer server;
    server.server().Get("/big", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(100, 'x'), "text/plain");
    });
    server.start();
    EXPECT_EQ(http::get(server.url("/big"), 100).body, std::string(100, 'x'));
    try {
        http::get(server.url("/big"), 99);
        FAIL() << "expected a failure";
    } catch (const RuntimeError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Failed to fetch '" + server.url("/big") + "': the answer is larger than 99 bytes.");
    }
}

TEST(Http, RefusesSchemesOtherThanHttp) { EXPECT_THROW(http::get("file:///etc/passwd"), RuntimeError); }

}  // namespace
}  // namespace calyra
