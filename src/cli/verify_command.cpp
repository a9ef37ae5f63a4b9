/*
 * Checks the signatures of one or more DCC files and reports them as text lines or as one JSON
 * array. parse yields the settings or a finished exit status; run then loads the trust anchors
 * once and takes the files in turn, with line_of making the text form of each result. A file that
 * fails with an Error is noted and the loop goes on, so one bad file does not hide the results of
 * the others. Two flags gathered on the way decide the exit status.
 */
#include "cli/verify_command.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>
#include <openssl/opensslv.h>
#include <xmlsec/version.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <ostream>
#include <variant>

#include "calyra/version.h"
#include "api/result_json.h"
#include "calyra/signatures.h"
#include "signature/verification.h"
#include "calyra/errors.h"
#include "support/read_file.h"

namespace calyra::cli::verify {

namespace {

// Printed as it stands. The line format and the exit statuses described here are produced by
// line_of and run, so a change there has to be repeated in this text.
constexpr const char* HELP = R"(Usage: dcc-verify [OPTIONS] FILE...

Verifies the XML signatures of DCC files. Every ds:Signature is checked: the
digest of every reference, the signature value, that what is signed is the
certificate itself, the XAdES signed properties and, with --trust, the
signer's certificate path with the revocation data the file embeds (nothing
is fetched). The signing time is the one a signature time-stamp (RFC 3161)
vouches for when its authority leads to a trust anchor; the path must hold
then. A signing time that is only claimed proves nothing: it must not lie in
the future, and the path must hold at the present time (or --at). Every
certificate below the anchor needs a revocation status (OCSP response or
CRL) issued at or after the signing time, else the result is indeterminate.
Certificates signed with SHA-1 or MD5, RSA keys below 2048 bits and EC keys
below 256 bits are refused as weak. Prints one line per signature:
  FILE: signature N (ID): STATUS[: reason]; signer SUBJECT; signed TIME; ALGORITHMS
  [; time-stamp TIME by AUTHORITY][; note: NOTE]...
where STATUS is valid, invalid, untrusted, revoked, expired at signing or
indeterminate.

Options:
  --trust FILE|DIR   PEM certificates to trust as roots (a file, or every file
                     of a folder); without it a signature is at best untrusted
  --allow-weak       accept SHA-1 and MD5 digests and signatures, and
                     certificates signed with them or with short keys
  --at TIME          judge as of TIME (ISO 8601, UTC unless it names an
                     offset; a date alone means the end of that day)
                     instead of the present time
  -f, --format FMT   text (default) or json
  -h, --help         show this help and exit
  --version          show the version and exit

Exit status: 0 when every signature is valid and trusted, 1 when one is not
or a file carries no signature, 2 on a usage error, 3 when a file could not
be checked.
)";

// `at` keeps the text as typed for the error message, and validation_time is the instant read from
// it. Without --at the latter stays empty, which stands for the present time.
struct Settings {
    std::vector<std::string> files;
    std::string trust;
    bool allow_weak = false;
    std::string at;
    std::optional<std::time_t> validation_time;
    std::string format = "text";
};

std::string version_text() {
    return "dcc-verify (Calyra) " + std::string(release_version) + "\nxmlsec1 " + XMLSEC_VERSION + ", " +
           OPENSSL_VERSION_TEXT + "\n";
}

// The settings, or the exit status when the program ends here.
std::variant<Settings, int> parse(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    Settings settings;
    CLI::App app("dcc-verify", "dcc-verify");
    // Removes CLI11's built-in help flag, so that -h can be declared below and answered with HELP.
    app.set_help_flag();
    bool help = false, version = false;
    app.add_flag("-h,--help", help);
    app.add_flag("--version", version);
    app.add_option("--trust", settings.trust);
    app.add_flag("--allow-weak", settings.allow_weak);
    app.add_option("--at", settings.at);
    // Another word makes the parse throw and ends in status 2, so run can rely on the format being
    // "text" or "json".
    app.add_option("-f,--format", settings.format)->check(CLI::IsMember({"text", "json"}));
    app.add_option("files", settings.files);
    try {
        // CLI11 expects the arguments of a vector in reverse: "--at T a.xml" is handed over as
        // {"a.xml", "T", "--at"}.
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& failure) {
        err << "dcc-verify: " << failure.what() << "\nTry 'dcc-verify -h' for more information.\n";
        return 2;
    }
    // Answered before --at and the file list are checked, so help and version need no further
    // arguments. The comma expression prints first and then gives the status 0.
    if (help) return out << HELP, 0;
    if (version) return out << version_text(), 0;
    if (!settings.at.empty()) {
        // The text is turned into an instant here, before any file is opened, so a mistyped time
        // is a usage error and not a failure repeated for each file.
        settings.validation_time = signature::instant_of(settings.at, true);
        if (!settings.validation_time) {
            err << "dcc-verify: --at: '" << settings.at
                << "' is not an ISO 8601 date or date and time\nTry 'dcc-verify -h' for more information.\n";
            return 2;
        }
    }
    if (settings.files.empty()) {
        err << "dcc-verify: no FILE given\nTry 'dcc-verify -h' for more information.\n";
        return 2;
    }
    return settings;
}

// Builds the line from the left and leaves out parts the result lacks, so an empty signer or
// reason leaves no stray separator. The file, the index and the status are written in each case.
std::string line_of(const std::string& file, const SignatureResult& result) {
    std::string line = file + ": " + (result.counter_signature ? "counter-signature " : "signature ") +
                       std::to_string(result.index);
    if (!result.id.empty()) line += " (" + result.id + ")";
    line += ": " + result.status;
    if (!result.reason.empty()) line += ": " + result.reason;
    if (!result.signer.empty()) line += "; signer " + result.signer;
    // The suffix tells whether the time is merely the signer's claim or is backed by a time-stamp,
    // which a reader needs to weigh it.
    if (result.signing_time)
        line += "; signed " + *result.signing_time + (result.signing_time_claimed ? " (claimed)" : " (time-stamped)");
    if (!result.signature_algorithm.empty()) {
        line += "; " + result.signature_algorithm;
        // The first digest follows " with " and later ones ", ": algorithm A with digests B and C
        // gives "A with B, C".
        for (std::size_t i = 0; i < result.digest_algorithms.size(); ++i)
            line += (i ? ", " : " with ") + result.digest_algorithms[i];
    }
    if (result.time_stamp)
        line += "; time-stamp " + *result.time_stamp +
                (result.time_stamp_authority.empty() ? "" : " by " + result.time_stamp_authority);
    for (const auto& note : result.notes) line += "; note: " + note;
    return line;
}

}  // namespace

int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    auto parsed = parse(arguments, out, err);
    if (const int* status = std::get_if<int>(&parsed)) return *status;
    const Settings& settings = std::get<Settings>(parsed);

    // Declared outside the try block because the options below hold a pointer to the store inside;
    // it has to live until the last file is verified.
    std::optional<TrustStore> anchors;
    try {
        // Anchors that cannot be loaded end the run with 2 before any file is looked at, instead
        // of judging the files as if no --trust had been given.
        if (!settings.trust.empty()) anchors = TrustStore::load(settings.trust);
    } catch (const Error& failure) {
        err << "dcc-verify: " << failure.what() << '\n';
        return 2;
    }
    // A null pointer says that no anchors were given.
    const VerifyOptions options{anchors ? &*anchors : nullptr, settings.allow_weak, settings.validation_time};

    bool unchecked = false, not_valid = false;
    nlohmann::ordered_json report = nlohmann::ordered_json::array();
    for (const auto& file : settings.files) {
        nlohmann::ordered_json entry;
        entry["file"] = file;
        try {
            const auto text = read_file(file);
            // Thrown so that an unreadable file takes the same path as one that fails in
            // verification: the catch below records it and moves on. errno has to be read before
            // another call changes it.
            if (!text) throw ValueError(std::string("cannot be read: ") + std::strerror(errno));
            const auto results = calyra::verify(Document::from_bytes(std::move(*text), file), options);
            if (results.empty()) {
                // A file without signatures counts against the exit status just like one with a
                // bad signature. In JSON it shows as an empty "signatures" array.
                not_valid = true;
                if (settings.format == "text") out << file << ": no signature\n";
            }
            // Set only after verification has returned, so a file that could not be read or
            // verified carries "error" and no "signatures" entry.
            entry["signatures"] = nlohmann::ordered_json::array();
            for (const auto& result : results) {
                not_valid = not_valid || !result.valid();
                if (settings.format == "text") out << line_of(file, result) << '\n';
                entry["signatures"].push_back(result_json(result));
            }
        } catch (const Error& failure) {
            unchecked = true;
            // The message goes to `err` in both formats; with JSON it is also kept in the report,
            // which stays well-formed because `out` gets nothing until the end.
            err << "dcc-verify: " << file << ": " << failure.what() << '\n';
            entry["error"] = failure.what();
        }
        report.push_back(entry);
    }
    // Written once after the loop, since the array is complete only then; text lines have already
    // gone out file by file.
    if (settings.format == "json") out << report.dump(2) << '\n';
    out.flush();
    // An unchecked file outranks a signature that is not valid: with one file of each kind the
    // status is 3, not 1.
    return unchecked ? 3 : not_valid ? 1 : 0;
}

}  // namespace calyra::cli::verify
