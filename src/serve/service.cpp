/*
 * Turns one request that has been read whole into one response, without touching a socket.
 * route_name maps method and path to a route's name, which server.cpp asks for first to choose
 * between its own thread and a worker; handle then works the name out again, applies the checks on
 * the body and calls the route's method. Failures thrown below handle become error responses
 * there. Several workers may be in handle at once, so the set of converted releases, which
 * conversions add to and the release list reads, is used under a mutex, while settings and trust
 * store are set up in the constructor.
 */
#include "serve/service.h"

#include <algorithm>
#include <array>
#include <exception>
#include <new>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "api/result_json.h"
#include "calyra/conversion.h"
#include "calyra/finding.h"
#include "calyra/rendering.h"
#include "calyra/finding_format.h"
#include "serve/markup_bounds.h"
#include "serve/page.h"
#include "calyra/releases.h"
#include "calyra/errors.h"
#include "units/dsi_unit.h"
#include "units/dsi_unit_json.h"

namespace calyra::serve {

namespace {

using Json = nlohmann::ordered_json;


// Texts from a request may hold any bytes: the answer shows what is not
// UTF-8 as U+FFFD rather than failing.
std::string json_text(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Json is the ordered variant, so keys come out in the order the callers list them.
Response json_response(const Json& json, int status = 200) { return {status, "application/json", json_text(json) + "\n", {}}; }

// The page runs its own script and nothing else: no script or style from
// elsewhere, no request but to this server, never inside a frame of another
// site. Its one script is allowed by its SHA-256.
std::string page_security_policy() {
    const std::string_view page = page_html();
    // The 8 is the length of "<script>", so the slice starts right behind the tag. A browser
    // hashes exactly the bytes between the tags, whitespace included; a slice one byte off would
    // give a hash that blocks the script. The search needs the opening tag to carry no attributes.
    const auto open = page.find("<script>") + 8;
    const std::string_view script = page.substr(open, page.find("</script>", open) - open);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(script.data(), script.size(), digest.data(), &length, EVP_sha256(), nullptr);
    // Base64 writes 4 characters for every 3 bytes begun, and EVP_EncodeBlock adds a NUL. The
    // largest digest, 64 bytes, needs 88 + 1 = 89, which is 4 * 64 / 3 + 4. The 32 bytes of
    // SHA-256 give 44 characters, and that count, without the NUL, is what comes back.
    std::array<unsigned char, 4 * EVP_MAX_MD_SIZE / 3 + 4> base64{};
    const int written = EVP_EncodeBlock(base64.data(), digest.data(), static_cast<int>(length));
    return "default-src 'none'; script-src 'sha256-" +
           std::string(reinterpret_cast<const char*>(base64.data()), static_cast<std::size_t>(written)) +
           "'; style-src 'unsafe-inline'; img-src data:; connect-src 'self'; base-uri 'none'; form-action 'none'; "
           "frame-ancestors 'none'";
}

Response page_response() {
    // Worked out on the first request for the page and kept, since the page is embedded and its
    // hash stays the same.
    static const std::string policy = page_security_policy();
    return {200, "text/html; charset=utf-8", std::string(page_html()), {{"Content-Security-Policy", policy}}};
}

// Routes that read a document from the body.
bool takes_document(const std::string& route) {
    // A route named here has its body checked in handle before its own method runs; one left out
    // gets neither the form-upload check nor the markup bounds.
    return route == "validate" || route == "dcc2json" || route == "json2dcc" || route == "render" || route == "verify";
}

// The modes ?mode= takes; none is all.
std::optional<CheckMode> mode_named(const std::string& name) {
    if (name.empty()) return check_mode_named("all");
    // Just these words reach check_mode_named; others give nullopt, which validate answers with
    // 400. The text of that answer repeats the list, so the two change together.
    for (const char* word : {"schema", "content", "full", "practice", "all"})
        if (name == word) return check_mode_named(word);
    return std::nullopt;
}

}  // namespace

// checker_ is built from settings_, because the parameter has been moved from by then; settings_
// must therefore be declared before checker_ in the class. A worker count of 0 is raised to 1.
Service::Service(ServiceSettings settings)
    : settings_(std::move(settings)),
      checker_({.workers = std::max<std::size_t>(settings_.workers, 1), .allow_network = settings_.allow_network}) {
    // Without this setting trust_ stays empty, and render and verify pass a null trust store on.
    if (settings_.trust) trust_ = TrustStore::load(*settings_.trust);
}

std::string Service::route_name(const Request& request) {
    static const std::vector<std::pair<std::string, std::string>> routes{
        {"GET /", "page"},
        {"GET /favicon.ico", "icon"},
        {"GET /healthz", "healthz"},
        {"GET /metrics", "metrics"},
        {"GET /openapi.json", "openapi"},
        {"GET /v1/releases", "releases"},
        {"GET /v1/units", "units"},
        {"POST /v1/validate", "validate"},
        {"POST /v1/dcc2json", "dcc2json"},
        {"POST /v1/json2dcc", "json2dcc"},
        {"POST /v1/render", "render"},
        {"POST /v1/verify", "verify"},
    };
    // Paths match as a whole and exactly: "/v1/units/" is not found. HEAD needs no entries,
    // because the server hands it over as GET.
    const std::string key = request.method + " " + request.path;
    for (const auto& [route, name] : routes)
        if (route == key) return name;
    // Reached when no method and path pair matched. "PUT /v1/units" finds the path behind the
    // space in "GET /v1/units" and so gets 405 instead of 404.
    for (const auto& [route, name] : routes)
        if (route.substr(route.find(' ') + 1) == request.path) return "method_not_allowed";
    return "not_found";
}

Response Service::handle(const Request& request) {
    const std::string route = route_name(request);
    // The worker's code in server.cpp catches nothing around handle and lowers its in_flight count
    // after the call, so failures have to end here as responses.
    try {
        // The server's parser holds bodies to the same limit; this covers a Request handed over by
        // another caller. A body of exactly the limit passes.
        if (request.body.size() > settings_.max_body_bytes)
            return error_response(413, "the request body is larger than this server accepts (" +
                                           std::to_string(settings_.max_body_bytes) + " bytes)");
        if (takes_document(route)) {
            // The body is the document whatever the type claimed for it
            // (curl --data-binary says form data); only a form upload is
            // plainly something else.
            if (request.header("content-type").starts_with("multipart/"))
                return error_response(415, "send the document itself as the request body (curl --data-binary "
                                           "@file), not as a form upload");
            // The body of json2dcc is JSON, so bounds on markup do not apply to it.
            if (route != "json2dcc")
                if (auto beyond = markup_beyond_bounds(request.body)) return error_response(422, *beyond);
        }
        if (route == "page") return page_response();
        if (route == "icon") return {204, "image/x-icon", "", {}};  // the page has none
        if (route == "healthz") return json_response(Json{{"status", "ok"}});
        if (route == "metrics") return {200, "text/plain; version=0.0.4", metrics_.text(), {}};
        if (route == "openapi") return {200, "application/json", std::string(openapi_json()), {}};
        if (route == "releases") return releases();
        if (route == "units") return units(request);
        if (route == "validate") return validate(request);
        if (route == "dcc2json") return dcc_to_json(request);
        if (route == "json2dcc") return json_to_dcc(request);
        if (route == "render") return render(request);
        if (route == "verify") return verify(request);
        if (route == "method_not_allowed") return error_response(405, "method not allowed");
        // A name added to the route table without a branch above ends here as 404.
        return error_response(404, "no such route");
    } catch (const std::bad_alloc&) {
        // Has to stand before std::exception, its base class, which would otherwise answer 500.
        return error_response(503, "out of memory");
    } catch (const NotFoundError& failure) {
        return error_response(422, failure.what());
    } catch (const ValueError& failure) {
        return error_response(422, failure.what());
    } catch (const std::exception& failure) {
        return error_response(500, failure.what());
    }
}

Response Service::validate(const Request& request) {
    const std::string mode_text = request.parameter("mode");
    const std::optional<CheckMode> mode = mode_named(mode_text);
    if (!mode) return error_response(400, "mode must be one of schema, content, full, practice, all");
    // The query parameter wins over the header, and the header over the default. Header names are
    // asked for in lower case because the server stores them so.
    std::string file = request.parameter("name");
    if (file.empty()) file = request.header("x-file-name");
    if (file.empty()) file = "certificate.xml";
    if (request.body.empty()) return error_response(400, "the request body holds no certificate");

    Report report;
    try {
        CheckOptions options;
        options.mode = *mode;
        options.release = request.parameter("release");
        options.release_setting = "?release=";
        const Document document = Document::from_bytes(request.body, file);
        // A release this server cannot have is a bad request, not a finding.
        const std::optional<std::string> release = options.release.empty() ? document.release() : options.release;
        if (mode->schema && release && !settings_.allow_network) cache_release_offline(*release);
        report = checker_.check(document, options);
    } catch (const ValueError& failure) {  // not UTF-8
        // The check's result was not assigned, so the report holds this one finding and no
        // release. The client gets 200 with "valid" false and an error count of 1.
        report.file = file;
        report.findings.push_back(error_finding(failure.what()));
        report.findings.back().file = file;
    }
    std::vector<Finding>& findings = report.findings;

    Json list = Json::array();
    Json counts = Json::object();
    // Seeding with 0 shows these kinds even when nothing was found. The counting below reads the
    // old value as an int, which throws on a missing entry, so a new kind must be added here.
    for (FindingKind kind : {FindingKind::schema, FindingKind::content, FindingKind::practice,
                             FindingKind::signature, FindingKind::error})
        counts[std::string(kind_name(kind))] = 0;
    for (const Finding& finding : findings) {
        if (list.size() < MAX_FINDINGS_PER_ANSWER) list.push_back(json_line(finding));
        counts[std::string(kind_name(finding.kind))] = counts[std::string(kind_name(finding.kind))].get<int>() + 1;
    }
    // "valid" needs an empty list of findings: a single practice finding makes it false. Counts
    // and list are moved from here, so what follows relies on findings alone.
    Json answer{{"file", file},
                {"release", report.release ? Json(*report.release) : Json(nullptr)},
                {"mode", mode_text.empty() ? "all" : mode_text},
                {"valid", findings.empty()},
                {"counts", std::move(counts)},
                {"findings", std::move(list)}};
    // The counts are of every finding; the list stops at the bound.
    if (findings.size() > MAX_FINDINGS_PER_ANSWER) {
        // Three findings past the bound give "omitted" 3 and the note "… and 3 more".
        const std::size_t more = findings.size() - MAX_FINDINGS_PER_ANSWER;
        answer["omitted"] = more;
        answer["note"] = "… and " + std::to_string(more) + " more";
    }
    return json_response(answer);
}

Response Service::dcc_to_json(const Request& request) {
    if (request.body.empty()) return error_response(400, "the request body holds no certificate");
    const Document document = Document::from_bytes(request.body, "the request body");
    std::string json = to_json(document, {.allow_network = settings_.allow_network});
    // Noted after to_json has returned, so a conversion that threw does not show its release as
    // loaded.
    converted(document.release());
    return {200, "application/json", std::move(json) + "\n", {}};
}

Response Service::json_to_dcc(const Request& request) {
    if (request.body.empty()) return error_response(400, "the request body holds no JSON");
    return {200, "application/xml", to_xml(request.body, {.allow_network = settings_.allow_network}), {}};
}

void Service::converted(const std::optional<std::string>& release) {
    if (!release) return;
    std::lock_guard lock(converted_mutex_);
    converted_.insert(*release);
}

Response Service::units(const Request& request) {
    // Looks the key up itself to tell a missing unit, answered with 400, from an empty "?unit=",
    // which goes on to the parser.
    auto found = request.query.find("unit");
    if (found == request.query.end()) return error_response(400, "give the unit as ?unit=");
    // Unit texts are short; a long one is refused before it is parsed.
    constexpr std::size_t MAX_UNIT_BYTES = 4096;
    if (found->second.size() > MAX_UNIT_BYTES) return error_response(413, "the unit text is too long");
    return json_response(units::unit_json(found->second, units::DsiUnit(found->second)));
}

Response Service::render(const Request& request) {
    if (request.body.empty()) return error_response(400, "the request body holds no certificate");
    RenderOptions options;
    options.language = request.parameter("lang");
    options.source_name = request.parameter("name");
    // What the page says about signatures is what this server can verify.
    options.trust = trust_ ? &*trust_ : nullptr;
    // The page is the certificate's own; it must never run anything.
    return {200, "text/html; charset=utf-8", calyra::render_page(Document::from_bytes(request.body), options).html,
            {{"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; img-src data:"}}};
}

Response Service::verify(const Request& request) {
    if (request.body.empty()) return error_response(400, "the request body holds no certificate");
    Json results = Json::array();
    // The qualified name is needed: inside this method, plain verify means the member.
    for (const auto& result : calyra::verify(Document::from_bytes(request.body), {trust_ ? &*trust_ : nullptr, false, std::nullopt}))
        results.push_back(result_json(result));
    // "trusted_anchors" tells the client whether the signatures were judged against a trust store
    // at all.
    return json_response(Json{{"trusted_anchors", trust_.has_value()}, {"signatures", std::move(results)}});
}

Response Service::releases() {
    // A release counts as loaded when the checker has built it or a conversion to JSON used it.
    // This only marks entries: a loaded version that releases_at_hand does not name is not listed.
    std::set<std::string> loaded;
    for (const std::string& release : checker_.releases_built()) loaded.insert(release);
    {
        std::lock_guard lock(converted_mutex_);
        loaded.insert(converted_.begin(), converted_.end());
    }
    Json list = Json::array();
    for (const ReleaseAtHand& release : releases_at_hand())
        list.push_back(Json{{"version", release.version},
                            {"cached", release.cached},
                            {"loaded", loaded.contains(release.version)},
                            {"bundled", release.bundled}});
    return json_response(Json{{"releases", std::move(list)}, {"network", settings_.allow_network}});
}

}  // namespace calyra::serve
