/*
 * Turns a command line into one signing run: parse yields either the settings or a finished exit
 * status, signed_document loads the DCC and the PEM files and has them signed, and run writes the
 * result. Failures below parse travel as exceptions and become one message and status 1 in run.
 * The signed text is complete in memory before any output begins, so a refused signature leaves
 * the output untouched.
 */
#include "cli/sign_command.h"

#include <CLI/CLI.hpp>
#include <openssl/opensslv.h>
#include <xmlsec/version.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <variant>

#include "calyra/signatures.h"
#include "calyra/version.h"
#include "cli/command.h"
#include "support/atomic_file.h"
#include "calyra/errors.h"
#include "support/read_file.h"

namespace calyra::cli::sign {

namespace {

constexpr const char* HELP = R"(Usage: dcc-sign FILE --key KEY.pem --cert CERT.pem [--chain CHAIN.pem] [-o OUT]

Signs a DCC with an enveloped XAdES signature. The baseline (B-B) signature
becomes the last child of the root element, with exclusive canonicalisation, RSA or ECDSA with
SHA-256 by the key's type, the signing time and the signing certificate's
digest as signed properties, and the certificate chain in KeyInfo. The DCC
must be schema-valid and of release 3.2.0 or later, and not signed yet (a
further enveloped signature would break the one it has). The signer's
certificate must be valid now and meant for signatures (key usage
digitalSignature or nonRepudiation), else nothing is signed.

Options:
  --key FILE              the signer's private key (PEM)
  --cert FILE             the signer's certificate (PEM)
  --chain FILE            certificates between the signer's and a root (PEM)
  --passphrase-file FILE  read the key's passphrase from the first line of FILE
  --passphrase-env NAME   read the key's passphrase from the variable NAME
  -o, --output OUT        write the signed DCC to OUT (default: standard output)
  --ignore-cache          compile the release schema anew instead of the cached one
  -h, --help              show this help and exit
  --version               show the version and exit

The passphrase is never taken from the command line, where other users of
the machine could read it.

Exit status: 0 when signed, 1 when refused or failed, 2 on a usage error.
)";

// An empty string stands for an option that was not given; the checks in parse, passphrase and
// signed_document all rely on this.
struct Settings {
    std::string file, key, cert, chain, passphrase_file, passphrase_env, output;
    bool ignore_cache = false;
};

// Returns the settings, or the exit status when the program ends here: 0 after help or version, 2
// after a usage error.
std::variant<Settings, int> parse(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    Settings settings;
    CLI::App app("dcc-sign", "dcc-sign");
    // Without arguments this removes CLI11's built-in help flag, which frees -h for the flag below
    // and lets HELP be printed instead of a generated text.
    app.set_help_flag();
    bool help = false, version = false;
    app.add_flag("-h,--help", help);
    app.add_flag("--version", version);
    app.add_option("--key", settings.key);
    app.add_option("--cert", settings.cert);
    app.add_option("--chain", settings.chain);
    auto* from_file = app.add_option("--passphrase-file", settings.passphrase_file);
    // Giving both passphrase options makes the parse throw, so the order in which passphrase looks
    // at them does not decide between two sources.
    app.add_option("--passphrase-env", settings.passphrase_env)->excludes(from_file);
    app.add_option("-o,--output", settings.output);
    app.add_flag("--ignore-cache", settings.ignore_cache);
    app.add_option("file", settings.file);
    auto usage = [&](const std::string& message) {
        err << "dcc-sign: " << message << "\nTry 'dcc-sign -h' for more information.\n";
        return 2;
    };
    try {
        // CLI11 takes a vector of arguments last one first: "a.xml --key k.pem" must arrive as
        // {"k.pem", "--key", "a.xml"}.
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& failure) {
        return usage(failure.what());
    }
    // Help and version come before the checks for missing arguments, so "dcc-sign -h" works alone.
    // Marking the options as required in CLI11 would make the parse fail before this line. The
    // comma yields 0, the status.
    if (help) return out << HELP, 0;
    if (version) {
        out << "dcc-sign (Calyra) " << release_version << "\nxmlsec1 " << XMLSEC_VERSION << ", "
            << OPENSSL_VERSION_TEXT << '\n';
        return 0;
    }
    if (settings.file.empty()) return usage("no FILE given");
    if (settings.key.empty() || settings.cert.empty()) return usage("--key and --cert are required");
    return settings;
}

std::string read_whole(const std::string& path, const std::string& what) {
    auto text = read_file(path);
    // errno still belongs to the failed read here; a call put in between could overwrite it and
    // give the wrong reason.
    if (!text) throw ValueError(what + " '" + path + "' cannot be read: " + std::strerror(errno));
    return *text;
}

// Nothing returned means that no passphrase was named, which differs from an empty one read from
// an empty first line or an empty variable.
std::optional<std::string> passphrase(const Settings& settings) {
    if (!settings.passphrase_file.empty()) {
        std::string text = read_whole(settings.passphrase_file, "the passphrase file");
        // Without a line break find gives npos and the whole text stays. "abc\r\n" becomes "abc\r"
        // here and "abc" below; spaces are kept as part of the passphrase.
        text = text.substr(0, text.find('\n'));
        if (text.ends_with('\r')) text.pop_back();
        return text;
    }
    if (!settings.passphrase_env.empty()) {
        const char* value = std::getenv(settings.passphrase_env.c_str());
        if (!value) throw ValueError("the variable " + settings.passphrase_env + " (--passphrase-env) is not set");
        return std::string(value);
    }
    return std::nullopt;
}

std::string signed_document(const Settings& settings) {
    std::optional<Document> document;
    try {
        document = Document::open(settings.file);
    } catch (const RuntimeError&) {
        throw ValueError("'" + settings.file + "' cannot be read");
    }
    // Braces evaluate from left to right, so with several unreadable files the key is reported
    // first, then the certificate, the chain and the passphrase.
    const SigningCredentials credentials{read_whole(settings.key, "the key file"),
                                         read_whole(settings.cert, "the certificate file"),
                                         settings.chain.empty() ? "" : read_whole(settings.chain, "the chain file"),
                                         passphrase(settings)};
    return calyra::sign(*document, credentials, settings.ignore_cache);
}

}  // namespace

int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    auto parsed = parse(arguments, out, err);
    if (const int* status = std::get_if<int>(&parsed)) return *status;
    const Settings& settings = std::get<Settings>(parsed);
    try {
        const bool to_stdout = settings.output.empty() || settings.output == "-";
        // Checked before signing, so that a clash between the two paths ends the run before any
        // key is read.
        if (!to_stdout) refuse_output_onto_input(settings.file, settings.output);
        const std::string text = signed_document(settings);
        if (to_stdout) {
            out << text;
            out.flush();
        } else {
            write_output_file(settings.output, text);
        }
        return 0;
    } catch (const Error& failure) {
        err << "dcc-sign: " << failure.what() << '\n';
        return 1;
    }
}

}  // namespace calyra::cli::sign
