/*
 * Runs http::get against loopback servers: redirects and error statuses come back as answers,
 * while failures of transport, size or time throw a RuntimeError that names the address. An
 * http::Operation is never passed to get; while it is in scope it puts shared bounds on the time,
 * files and bytes of the fetches made. The time limit comes from CALYRA_HTTP_TIMEOUT, which tests
 * set through ScopedEnv before they fetch. The remaining tests cover the parsing of that setting,
 * the progress line and the libraries the programs need at start-up.
 */
#include "support/http.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "common/http_server.h"
#include "common/run_program.h"
#include "common/schema_server.h"
#include "common/temp_dir.h"
#include "calyra/errors.h"
#include "support/settings.h"
#include "support/transfer_progress.h"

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
    // The redirect names only a path, but final_url is the full address it leads to.
    EXPECT_EQ(redirected.final_url, server.url("/new"));
    EXPECT_EQ(redirected.body, "<xs:schema/>");

    auto missing = http::get(server.url("/missing"));
    // A 404 does not throw: callers must look at the status before they use the body.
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
    // The bound is inclusive: 100 bytes pass a limit of 100 and fail a limit of 99.
    EXPECT_EQ(http::get(server.url("/big"), 100).body, std::string(100, 'x'));
    try {
        http::get(server.url("/big"), 99);
        FAIL() << "expected a failure";
    } catch (const RuntimeError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Failed to fetch '" + server.url("/big") + "': the answer is larger than 99 bytes.");
    }
}

// libcurl can read local files through file addresses, so the scheme has to be refused explicitly.
TEST(Http, RefusesSchemesOtherThanHttp) { EXPECT_THROW(http::get("file:///etc/passwd"), RuntimeError); }

// A server that never answers, or sends its body a byte at a time, meets
// the whole-transfer deadline; the message names the address and the bound.
TEST(Http, ATransferEndsAtTheDeadlineOfTheSetting) {
    testing::SchemaServer server;
    server.hang("/silent.xsd");
    // 100 bytes at 100 ms each take about 10 seconds. Data keeps arriving all the while, so a
    // limit on idle time would not end this transfer; only one on the whole does.
    server.drip("/drip.xsd", std::string(100, 'x'), std::chrono::milliseconds(100));
    testing::ScopedEnv deadline("CALYRA_HTTP_TIMEOUT", "1");
    for (const std::string path : {"/silent.xsd", "/drip.xsd"}) {
        try {
            http::get(server.url(path));
            ADD_FAILURE() << "expected " << path << " to time out";
        } catch (const RuntimeError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Failed to fetch '" + server.url(path) +
                          "': no complete answer within 1 second (the limit set by CALYRA_HTTP_TIMEOUT).");
        }
    }
}

// One deadline for all transfers of an operation: time spent before a
// fetch (by earlier fetches or anything else) is not given again.
TEST(HttpOperation, OneDeadlineBoundsAllOfItsTransfers) {
    testing::SchemaServer server;
    server.serve("/a.xsd", "a");
    server.hang("/silent.xsd");
    testing::ScopedEnv deadline("CALYRA_HTTP_TIMEOUT", "1");
    // 1000 files and 1 MiB are far more than this test fetches, which leaves time as the only
    // bound that can fail it.
    const http::Operation operation("Caching 'x'", "its schemas", 1000, 1 << 20);
    EXPECT_EQ(http::get(server.url("/a.xsd")).body, "a");
    // 1100 ms is just past the one-second limit, so nothing is left for the fetches below, not
    // even for /a.xsd, which answered before.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    for (const std::string path : {"/a.xsd", "/silent.xsd"}) {
        try {
            http::get(server.url(path));
            ADD_FAILURE() << "expected " << path << " to be out of time";
        } catch (const RuntimeError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Failed to fetch '" + server.url(path) +
                          "': no complete answer within 1 second (the limit set by CALYRA_HTTP_TIMEOUT).");
        }
    }
    // The single request is the one made before the sleep. Once the time is used up, get fails
    // without contacting the server.
    EXPECT_EQ(server.requests("/a.xsd"), 1);
    EXPECT_EQ(server.requests("/silent.xsd"), 0);
}

// Files and bytes count over all transfers of an operation, and of every
// operation around it; leaving an operation lifts its bounds.
TEST(HttpOperation, BoundsTheFilesAndBytesOfAllOfItsTransfers) {
    testing::SchemaServer server;
    server.serve("/small.xsd", "12345");
    struct Case {
        int max_files;
        std::size_t max_bytes;
        int fetches_before_failure;
        std::string bound;
    };
    // In the second row the bound is 3145735 bytes and each body has 1048577. Three bodies make
    // 3145731, which still fits by 4 bytes; the fourth does not. The message gives the bound in
    // whole MiB, hence "3 MiB".
    for (const Case& c : {Case{2, 1000, 2, "2 files"}, Case{100, 3 * 1024 * 1024 + 7, 3, "3 MiB"}}) {
        const std::string big(1024 * 1024 + 1, 'x');
        server.serve("/big.xsd", big);
        // The outer bounds of 1000 files and 1 GiB are out of reach, so the failure must come from
        // the inner operation, as its message confirms.
        const http::Operation outer("Outer", "they", 1000, std::size_t(1) << 30);
        {
            const http::Operation inner("Compiling release 1.0.0", "its schemas", c.max_files, c.max_bytes);
            int fetched = 0;
            try {
                // The count rises only after a get has returned, so it holds the completed fetches
                // when the exception arrives. Stopping at 10 keeps the loop finite if no bound
                // holds.
                for (; fetched < 10; ++fetched) http::get(server.url(c.max_files == 2 ? "/small.xsd" : "/big.xsd"));
                ADD_FAILURE() << "no bound held";
            } catch (const RuntimeError& error) {
                EXPECT_EQ(std::string(error.what()), "Compiling release 1.0.0 stopped: its schemas come to more than " +
                                                         c.bound + ", far beyond any release.");
            }
            EXPECT_EQ(fetched, c.fetches_before_failure);
        }
        // The inner operation has used up its bounds, but they ended with its scope; the outer one
        // is still active and has room.
        EXPECT_NO_THROW(http::get(server.url("/small.xsd")));
    }
}

TEST(Http, ABodyCutOffBeforeItsAnnouncedEndFails) {
    testing::SchemaServer server;
    server.cut("/cut.xsd", std::string(1000, 'x'), 10);
    try {
        http::get(server.url("/cut.xsd"));
        FAIL() << "expected a failure";
    } catch (const RuntimeError& error) {
        // Only the start of the message is fixed; the cause after the address is left open.
        EXPECT_TRUE(std::string(error.what()).starts_with("Failed to fetch '" + server.url("/cut.xsd") + "': "))
            << error.what();
    }
}

TEST(Settings, HttpTimeoutIsAWholeNumberOfSeconds) {
    // Expects CALYRA_HTTP_TIMEOUT to be unset in the environment the tests run in; otherwise that
    // value would be read here.
    EXPECT_EQ(settings::http_timeout_seconds(), settings::DEFAULT_HTTP_TIMEOUT_SECONDS);
    {
        testing::ScopedEnv value("CALYRA_HTTP_TIMEOUT", "30");
        EXPECT_EQ(settings::http_timeout_seconds(), 30);
    }
    // 86401 is one above the upper limit, and the last value is too large for 64 bits, so it must
    // be refused and not wrapped into range. " 30" rules out parsers that skip leading blanks.
    for (const char* text : {"0", "-5", "1.5", "30s", " 30", "86401", "99999999999999999999"}) {
        testing::ScopedEnv value("CALYRA_HTTP_TIMEOUT", text);
        try {
            settings::http_timeout_seconds();
            ADD_FAILURE() << "expected '" << text << "' to be refused";
        } catch (const ValueError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "The setting CALYRA_HTTP_TIMEOUT must be a whole number of seconds from 1 to 86400, not '" +
                          std::string(text) + "'.");
        }
    }
}

TEST(TransferProgress, ShowsTheAddressAtOnceAndTheAmountAfterASecond) {
    using std::chrono::milliseconds;
    std::ostringstream out;
    TransferProgress line(out, "http://host/dcc.xsd", 80);
    line.update(512, 0, milliseconds(900));
    EXPECT_EQ(out.str(), "Fetching http://host/dcc.xsd");
    // At 1000 ms the amount appears for the first time: 2048 of 4096 bytes is 50%. A total of 0,
    // as in the update at 1300 ms, means the size is unknown, so the total and the percentage are
    // left out.
    line.update(2048, 4096, milliseconds(1000));
    line.update(3000, 4096, milliseconds(1100));  // too soon to redraw
    line.update(3072, 0, milliseconds(1300));
    line.finish();
    // A second finish must add nothing: the expected text ends in a single line break.
    line.finish();
    // Each redraw returns to the start of the line, and the escape sequence after it clears what a
    // longer earlier text left behind, as when the percentage disappears.
    EXPECT_EQ(out.str(),
              "Fetching http://host/dcc.xsd"
              "\rFetching http://host/dcc.xsd  2.0 KiB of 4.0 KiB (50%)\x1b[K"
              "\rFetching http://host/dcc.xsd  3.0 KiB\x1b[K\n");
}

TEST(TransferProgress, KeepsTheLineWithinTheTerminalAndFreeOfControlCharacters) {
    std::ostringstream out;
    const std::string url = "http://host/\x1b[2J" + std::string(200, 'p') + "/dcc.xsd";
    TransferProgress line(out, url, 80);
    // Checked before any update, because redraws add an escape sequence of their own.
    EXPECT_EQ(out.str().find('\x1b'), std::string::npos);
    // The address has to leave 32 columns for the amount added later, all within 79 of the 80
    // columns.
    EXPECT_LE(out.str().size() + 32, 79u);
    // Shortening spares the end of the address, where the file name is.
    EXPECT_TRUE(out.str().ends_with("pp/dcc.xsd")) << out.str();
    EXPECT_EQ(byte_amount(1023), "1023 B");
    EXPECT_EQ(byte_amount(5 * 1024 * 1024 + 512 * 1024), "5.5 MiB");
}

// libcurl is opened on the first fetch; no program may name it (or a TLS
// stack) among the libraries it needs at start-up.
TEST(Http, NoProgramLinksTheHttpLibrary) {
    for (const char* program : {"calyra", "dcc-validate", "dcc2json", "json2dcc", "dcc-cache", "dsi-unit"}) {
        const std::string path = testing::built_program(program);
        // Programs that are not built are skipped, so the test vouches only for those present.
        if (!std::filesystem::exists(path)) continue;
        const auto result = testing::run_program("/usr/bin/readelf", {"--dynamic", path});
        // Must stop here on failure: empty output from readelf would pass the searches below.
        ASSERT_EQ(result.status, 0) << result.err;
        for (const char* library : {"libcurl", "libssl", "libgnutls"})
            EXPECT_EQ(result.out.find(library), std::string::npos) << program << " needs " << library;
    }
}

}  // namespace
}  // namespace calyra
