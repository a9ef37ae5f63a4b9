// The service's routes, called in-process with requests made by hand.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>

#include "common/text_edits.h"
#include "serve/service.h"
#include "serve_fixture.h"

namespace calyra::serve {
namespace {

using Json = nlohmann::ordered_json;
using testing::replaced;

// Present for the effect of its initialiser, the registration with googletest; nothing reads the
// pointer. The unnamed namespace keeps the name local to these tests.
const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new testing::ServeEnvironment);

// The fields follow the order of Request: method, path, query, headers, body. Path and query are
// handed over already separated and decoded, since no HTTP is parsed here. The headers start
// empty; tests that need one add it under its lower-case name.
Request post(const std::string& path, std::string body, std::map<std::string, std::string> query = {}) {
    return {"POST", path, std::move(query), {}, std::move(body)};
}

Request get(const std::string& path, std::map<std::string, std::string> query = {}) {
    return {"GET", path, std::move(query), {}, ""};
}

// Googletest builds a new fixture for every test, so each begins with a service of its own, whose
// metrics no other test has touched.
class ServiceTest : public ::testing::Test {
protected:
    // Checks the status and the content type of every JSON answer in passing, so some tests call
    // it for the status alone and drop the result. The checks are EXPECT because ASSERT cannot be
    // used in a function that returns a value. Routes that answer XML, HTML or metrics text go to
    // service.handle() directly.
    Json answer(const Request& request, int status = 200) {
        Response response = service.handle(request);
        EXPECT_EQ(response.status, status) << response.body;
        EXPECT_EQ(response.content_type, "application/json");
        return Json::parse(response.body);
    }

    Service service{ServiceSettings{}};
    // Declared before `faulty`, which is built from it: members are initialised in the order of
    // their declaration.
    std::string clean = testing::fixture_certificate();
    // One schema finding (dcc:count, line 4) and one content finding
    // (dcc:receiptDate, line 3).
    std::string faulty = replaced(replaced(clean, "<dcc:count>2</dcc:count>", "<dcc:count>two</dcc:count>"),
                                  "2023-05-01", "2999-01-01");
};

TEST_F(ServiceTest, ValidateAnswersTheFindingsInDocumentOrder) {
    // No mode and no name are given, so this also covers the defaults of the route.
    Json clean_answer = answer(post("/v1/validate", clean));
    EXPECT_EQ(clean_answer["release"], "9.1.0");
    EXPECT_EQ(clean_answer["valid"], true);
    EXPECT_EQ(clean_answer["findings"], Json::array());

    Json found = answer(post("/v1/validate", faulty, {{"mode", "full"}, {"name", "lab/cert.xml"}}));
    EXPECT_EQ(found["valid"], false);
    EXPECT_EQ(found["counts"]["schema"], 1);
    EXPECT_EQ(found["counts"]["content"], 1);
    ASSERT_EQ(found["findings"].size(), 2u) << found.dump(1);
    const Json& content = found["findings"][0];
    EXPECT_EQ(content["kind"], "content");
    EXPECT_EQ(content["file"], "lab/cert.xml");
    EXPECT_EQ(content["path"], "/dcc:digitalCalibrationCertificate/dcc:receiptDate");
    // The year 2999 keeps this date in the future whenever the test is run.
    EXPECT_EQ(content["reason"], "Provided date 2999-01-01 points to the future.");
    EXPECT_EQ(content["line"], 3);
    EXPECT_EQ(content["column"], 3);
    EXPECT_EQ(content["severity"], "error");
    const Json& schema = found["findings"][1];
    EXPECT_EQ(schema["kind"], "schema");
    EXPECT_EQ(schema["path"], "/dcc:digitalCalibrationCertificate/dcc:count");
    EXPECT_EQ(schema["line"], 4);
}

TEST_F(ServiceTest, ValidateModesKeepToTheirOwnFindings) {
    struct Case {
        std::string mode;
        int schema;
        int content;
    };
    // The certificate has one fault of each kind, so a count of 0 means that the mode left the
    // check out, not that there was nothing to find. "full" and "all" agree here because they
    // differ in the practice findings, which the next test covers.
    for (const Case& c : {Case{"schema", 1, 0}, Case{"content", 0, 1}, Case{"full", 1, 1}, Case{"all", 1, 1}}) {
        Json found = answer(post("/v1/validate", faulty, {{"mode", c.mode}}));
        EXPECT_EQ(found["counts"]["schema"], c.schema) << c.mode;
        EXPECT_EQ(found["counts"]["content"], c.content) << c.mode;
        EXPECT_EQ(found["mode"], c.mode);
    }
}

TEST_F(ServiceTest, PracticeFindingsComeInModesPracticeAndAll) {
    const std::string unassigned =
        replaced(clean, "<dcc:count>2</dcc:count>", "<dcc:count>2</dcc:count>\n  <dcc:countryCode>XX</dcc:countryCode>");
    for (const char* mode : {"practice", "all"}) {
        Json found = answer(post("/v1/validate", unassigned, {{"mode", mode}}));
        ASSERT_EQ(found["counts"]["practice"], 1) << mode << ": " << found.dump(1);
        // Findings of other kinds may stand beside the practice one in mode "all", so the rule is
        // checked on those of kind practice only.
        for (const Json& finding : found["findings"]) {
            if (finding["kind"] == "practice") {
                EXPECT_EQ(finding["rule"], "DCC-COUNTRY-CODE");
            }
        }
    }
    // The same certificate in mode "full": the practice finding is gone although its cause is
    // still there.
    EXPECT_EQ(answer(post("/v1/validate", unassigned, {{"mode", "full"}}))["counts"]["practice"], 0);
}

// What a certificate holds, however broken, is an answer of 200; what is no
// question the service can answer is 4xx.
TEST_F(ServiceTest, ValidateTellsBrokenCertificatesFromBadRequests) {
    struct Case {
        std::string name;
        Request request;
        int status;
        std::string error_finding;  // a part of the reason of the one finding of kind error
    };
    // The line runs between no release and an unknown one. A certificate that names none is a
    // broken certificate and gets 200 with a finding; one that names 7.7.7 asks for schemas the
    // service does not have and gets 422. The byte \xff can occur nowhere in UTF-8.
    const std::vector<Case> cases{
        {"not well-formed", post("/v1/validate", replaced(clean, "</dcc:count>", "</dcc:cont>")), 200, "not well-formed"},
        {"not UTF-8", post("/v1/validate", replaced(clean, "second", "s\xff")), 200, "UTF-8"},
        {"no release", post("/v1/validate", replaced(clean, " schemaVersion=\"9.1.0\"", "")), 200, "release"},
        // A body is never taken for a file name.
        {"a file name", post("/v1/validate", "/etc/passwd"), 200, "release"},
        {"unknown mode", post("/v1/validate", clean, {{"mode", "everything"}}), 400, ""},
        {"empty body", post("/v1/validate", ""), 400, ""},
        {"release not here", post("/v1/validate", replaced(clean, "9.1.0", "7.7.7")), 422, ""},
    };
    for (const Case& c : cases) {
        Json found = answer(c.request, c.status);
        // A refused request has an "error" member in place of findings, so the checks further down
        // do not apply to it.
        if (c.status != 200) {
            EXPECT_TRUE(found.contains("error")) << c.name;
            continue;
        }
        ASSERT_GE(found["counts"]["error"], 1) << c.name << ": " << found.dump(1);
        EXPECT_NE(found["findings"][0]["reason"].get<std::string>().find(c.error_finding), std::string::npos)
            << c.name << ": " << found.dump(1);
        // The password file of a Unix system usually begins with root:, so this text would show up
        // in the answer if the body had been opened as a path.
        EXPECT_EQ(found.dump().find("root:"), std::string::npos) << c.name;
    }
}

TEST_F(ServiceTest, ValidateTakesTheFileNameFromTheHeaderToo) {
    Request request = post("/v1/validate", faulty);
    request.headers["x-file-name"] = "from-header.xml";
    // Without a name in the query the header is used; with neither, the next line shows the
    // fallback, certificate.xml.
    EXPECT_EQ(answer(request)["findings"][0]["file"], "from-header.xml");
    EXPECT_EQ(answer(post("/v1/validate", faulty))["findings"][0]["file"], "certificate.xml");
}

TEST_F(ServiceTest, BodiesAboveTheBoundAreRefused) {
    ServiceSettings settings;
    settings.max_body_bytes = 100;
    Service small{settings};
    // The bound itself is still allowed: 100 bytes pass and the longer whole certificate does not.
    // Cut off after 100 bytes it is no longer well-formed, but that is a finding in an answer of
    // 200, not a refusal.
    EXPECT_EQ(small.handle(post("/v1/validate", clean)).status, 413);
    EXPECT_EQ(small.handle(post("/v1/validate", clean.substr(0, 100))).status, 200);
}

TEST_F(ServiceTest, ConversionsGoBothWays) {
    Response json = service.handle(post("/v1/dcc2json", clean));
    ASSERT_EQ(json.status, 200) << json.body;
    // The element becomes a list even though it occurs once, and its text becomes the number 2,
    // not the string "2".
    EXPECT_EQ(Json::parse(json.body)["dcc:count"], Json::array({2}));

    Response xml = service.handle(post("/v1/json2dcc", json.body));
    ASSERT_EQ(xml.status, 200) << xml.body;
    EXPECT_EQ(xml.content_type, "application/xml");
    EXPECT_TRUE(xml.body.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dcc:digitalCalibrationCertificate"))
        << xml.body;
    // Validating the XML made from the JSON closes the circle: certificate to JSON to XML, and the
    // result is still valid.
    Json again = answer(post("/v1/validate", xml.body));
    EXPECT_EQ(again["valid"], true) << again.dump(1);

    // Valid JSON that is no certificate, text that is no JSON, and XML that is no certificate are
    // all 422. Conversion has nothing to return for them, whereas validation answers broken
    // certificates with 200.
    EXPECT_EQ(service.handle(post("/v1/json2dcc", "{\"a\": 1}")).status, 422);
    EXPECT_EQ(service.handle(post("/v1/json2dcc", "{")).status, 422);
    EXPECT_EQ(service.handle(post("/v1/dcc2json", "<a/>")).status, 422);
}

TEST_F(ServiceTest, UnitsAnswerAsDsiUnitDoes) {
    Json unit = answer(get("/v1/units", {{"unit", "\\kilo\\metre\\per\\second"}}));
    EXPECT_EQ(unit["valid"], true);
    EXPECT_EQ(unit["input"], "\\kilo\\metre\\per\\second");
    EXPECT_FALSE(unit["utf8"].get<std::string>().empty());

    // An unknown part such as \pear is a result, not a bad request: the status stays 200 and the
    // warnings tell what is wrong. A missing unit, below, is 400, and one of 5,000 characters is
    // 413.
    Json invalid = answer(get("/v1/units", {{"unit", "\\kilo\\metre\\pear"}}));
    EXPECT_EQ(invalid["valid"], false);
    EXPECT_FALSE(invalid["warnings"].empty());

    answer(get("/v1/units"), 400);
    answer(get("/v1/units", {{"unit", std::string(5000, 'm')}}), 413);
}

TEST_F(ServiceTest, ServiceRoutes) {
    EXPECT_EQ(answer(get("/healthz"))["status"], "ok");
    Json releases = answer(get("/v1/releases"));
    const Json& list = releases["releases"];
    // Looked up by version, because the list also holds the bundled releases and its order is not
    // part of the test.
    const auto fixture = std::find_if(list.begin(), list.end(), [](const Json& r) { return r["version"] == "9.1.0"; });
    ASSERT_NE(fixture, list.end()) << releases.dump(1);
    EXPECT_EQ((*fixture)["cached"], true);
    EXPECT_EQ((*fixture)["bundled"], false);
    EXPECT_EQ(releases["network"], false);

    Json openapi = Json::parse(service.handle(get("/openapi.json")).body);
    EXPECT_EQ(openapi["openapi"], "3.0.3");
    EXPECT_TRUE(openapi["paths"].contains("/v1/validate"));

    answer(get("/no/such/route"), 404);
    // The path exists but takes no GET, hence 405 and not the 404 of an unknown path.
    answer(get("/v1/validate"), 405);
}

TEST_F(ServiceTest, MetricsCountWhatTheServerRecorded) {
    // The durations are recorded by hand because handle() does not record its own calls: the total
    // below stays at 3 although the metrics themselves are fetched through it.
    service.metrics().record("validate", 200, 0.002);
    service.metrics().record("validate", 200, 0.2);
    service.metrics().record("units", 400, 0.0001);
    Response metrics = service.handle(get("/metrics"));
    EXPECT_EQ(metrics.status, 200);
    // The buckets are cumulative. Of 0.0001 s, 0.002 s and 0.2 s, two are at most 0.0025, so that
    // bucket holds 2, and +Inf holds all 3. The newline at the end of each text keeps a count of 2
    // from matching 20.
    for (const char* line : {"calyra_requests_total{route=\"validate\",status=\"200\"} 2\n",
                             "calyra_requests_total{route=\"units\",status=\"400\"} 1\n",
                             "calyra_request_duration_seconds_bucket{le=\"0.0025\"} 2\n",
                             "calyra_request_duration_seconds_bucket{le=\"+Inf\"} 3\n",
                             "calyra_request_duration_seconds_count 3\n", "calyra_requests_in_flight 0\n",
                             "calyra_queue_length 0\n"})
        EXPECT_NE(metrics.body.find(line), std::string::npos) << line << "\n" << metrics.body;
}

// Without network access and with nothing cached, the releases that come
// with the programs are served from the bundled schemas.
TEST_F(ServiceTest, BundledReleasesAreServedWithoutNetworkOrCache) {
    const Json listed = answer(get("/v1/releases"));
    for (const std::string version : {"3.1.0", "3.2.0", "3.3.0"}) {
        const auto& list = listed["releases"];
        const auto release = std::find_if(list.begin(), list.end(), [&](const Json& r) { return r["version"] == version; });
        ASSERT_NE(release, list.end()) << version << ": " << listed.dump(1);
        EXPECT_EQ((*release)["bundled"], true);

        // Changing the version is enough to make the service pick other schemas for the same
        // document.
        const std::string certificate = replaced(clean, "9.1.0", version);
        Json found = answer(post("/v1/validate", certificate, {{"mode", "schema"}}));
        EXPECT_EQ(found["release"], version);
        // No error and at least one schema finding together show that the bundled schemas were
        // loaded and applied. A count of errors alone would also be 0 if nothing had been checked.
        EXPECT_EQ(found["counts"]["error"], 0) << version << ": " << found.dump(1);
        EXPECT_GT(found["counts"]["schema"], 0) << version << ": the fixture is no certificate of a real release";
    }
}

// What would make the readers work for minutes is refused before they see
// it; an answer lists a bounded number of findings.
TEST_F(ServiceTest, InputAndAnswersAreBounded) {
    std::string attributes;
    // The names are numbered because a repeated attribute would make the document not well-formed,
    // and it is the number of attributes that has to be the reason for the refusal.
    for (int i = 0; i < 200'000; ++i) attributes += " a" + std::to_string(i) + "=\"\"";
    const std::string crowded = replaced(clean, "<dcc:count>", "<dcc:count" + attributes + ">");
    // The bound has to hold on each of these routes, as every one of them takes a certificate. The
    // error names the limit of 256, so a 422 for another reason does not pass.
    for (const char* route : {"/v1/validate", "/v1/render", "/v1/verify", "/v1/dcc2json"}) {
        Json refused = answer(post(route, crowded), 422);
        EXPECT_NE(refused["error"].get<std::string>().find("more than 256 attributes"), std::string::npos)
            << route << ": " << refused.dump();
    }
    // As many attributes in comments, values and CDATA count for nothing.
    const std::string harmless = replaced(clean, "<dcc:count>", "<!-- <a" + attributes.substr(0, 10'000) + "> -->" +
                                                                    "<![CDATA[<a" + attributes.substr(0, 10'000) +
                                                                    ">]]><dcc:count>");
    EXPECT_EQ(service.handle(post("/v1/validate", harmless)).status, 200);

    std::string counts;
    for (int i = 0; i < 1500; ++i) counts += "<dcc:count>two</dcc:count>";
    Json many = answer(post("/v1/validate", replaced(clean, "<dcc:count>2</dcc:count>", counts), {{"mode", "schema"}}));
    // The count covers all 1500 faults, while the list stops at the limit: 1500 found less 500
    // omitted leaves 1000 listed. Clients should therefore take totals from the counts, not from
    // the length of the list.
    EXPECT_EQ(many["counts"]["schema"], 1500);
    EXPECT_EQ(many["findings"].size(), MAX_FINDINGS_PER_ANSWER);
    EXPECT_EQ(many["omitted"], 500);
    EXPECT_EQ(many["note"], "… and 500 more");
}

TEST_F(ServiceTest, FormUploadsAreRefusedWithAReason) {
    Request request = post("/v1/validate", clean);
    request.headers["content-type"] = "multipart/form-data; boundary=x";
    // The reason names the curl option that sends a file as it is, so the caller learns how to do
    // it right.
    EXPECT_NE(answer(request, 415)["error"].get<std::string>().find("--data-binary"), std::string::npos);
    request.headers["content-type"] = "application/x-www-form-urlencoded";
    // The same body under the form label that curl uses by default is accepted: it arrives
    // unwrapped, so it is still the certificate.
    EXPECT_EQ(answer(request)["valid"], true);
}

// The page carries everything it needs: nothing is loaded from elsewhere.
TEST_F(ServiceTest, PageHasNoExternalReferences) {
    Response page = service.handle(get("/"));
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
    EXPECT_NE(page.body.find("<title>"), std::string::npos);
    // These are searched for as plain text in the whole page, so an address in a comment, a
    // visible link or a namespace fails the test as well, even if a browser would load nothing
    // from it.
    for (const char* outside : {"http://", "https://", "src=", "<link", "@import", "url("})
        EXPECT_EQ(page.body.find(outside), std::string::npos) << outside;
}

}  // namespace
}  // namespace calyra::serve
