// dcc-sign and dcc-verify as programs, against release schemas laid out
// offline from the corpus and against xmlsec1 as the peer.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/corpus_release.h"
#include "common/run_program.h"
#include "signed_fixture.h"

namespace calyra::testing {
namespace {

namespace fs = std::filesystem;

// Runs dcc-sign, dcc-verify and dcc-validate as separate processes and checks their exit statuses,
// their output and the files they leave. Tests on the fixture first lay a schema cache in a
// temporary directory and pass it to the programs through the environment; keys and certificates
// come from one shared test PKI. A test changes the signer by assigning the fixture's key and cert
// before it signs. xmlsec1 acts as peer in both directions, checking signatures made by dcc-sign
// and making signatures for dcc-verify, so it must be installed as /usr/bin/xmlsec1. In
// dcc-verify's exit status, 0 means valid, 1 not judged valid, 2 a bad command line and 3 an input
// that could not be read or parsed.
const TestPki& pki() { return TestPki::shared(); }

// Rewrites every import address in `file` to a local copy.
void rewrite(const fs::path& file, const std::string& address, const fs::path& local) {
    // The text is held in memory before the file is opened for writing, because opening the stream
    // truncates it.
    std::string text = read_file(file);
    // The search resumes at the start of the path just inserted, so the local path must not itself
    // contain the address, or the loop would not end. An address that does not occur leaves the
    // text as it was, which lets callers try several.
    for (auto at = text.find(address); at != std::string::npos; at = text.find(address, at))
        text.replace(at, address.size(), local.string());
    std::ofstream(file, std::ios::binary) << text;
}

// Lays releases 3.2.0, 3.3.0 and 3.1.1 from the bundled schemas into a
// schema cache below `cache`, imports pointing at local copies, the way the
// cache writes them.
void lay_signature_releases(const fs::path& cache) {
    const fs::path bundle = bundled_schemas_dir();
    for (const char* version : {"3.1.1", "3.2.0", "3.3.0"}) {
        // The cache names its folder by the bare version, such as Calyra/3.2.0, while the bundle
        // it is copied from has a leading v, as in v3.2.0.
        const fs::path folder = cache / "Calyra" / version;
        const std::string release = version;
        fs::create_directories(folder / "qudt");
        // copy_file without options throws when the target exists or the source is missing, so the
        // cache must not have been laid before.
        fs::copy_file(bundle / "ptb.de/dcc" / ("v" + release) / "dcc.xsd", folder / "dcc.xsd");
        fs::copy_file(bundle / "www.ptb.de/dcc/d-sig/xmldsig-core-schema.xsd", folder / "xmldsig-core-schema.xsd");
        // Release 3.3.0 is paired with SI format 2.2.1, the two older ones with 2.1.0. The copy is
        // called SI_Format.xsd in either case, so the rewriting below need not know which one it
        // is.
        const bool new_si = release == "3.3.0";
        fs::copy_file(bundle / (new_si ? "ptb.de/si/v2.2.1/SI_Format.xsd" : "ptb.de/si/v2.1.0/SI_Format.xsd"),
                      folder / "SI_Format.xsd");
        // SI format 2.2.1 imports the quantity kinds from a file of its own, which needs a local
        // copy and a rewritten import as well. For the other releases the qudt folder stays empty.
        if (new_si) {
            fs::copy_file(bundle / "www.ptb.de/si/v2.2.1/qudt/quantitykind.xsd", folder / "qudt/quantitykind.xsd");
            rewrite(folder / "SI_Format.xsd", "https://www.ptb.de/si/v2.2.1/qudt/quantitykind.xsd",
                    folder / "qudt/quantitykind.xsd");
        }
        // Both SI addresses are tried on every release and lead to the same local file; one that
        // dcc.xsd does not mention changes nothing.
        for (const char* address : {"https://ptb.de/si/v2.2.1/SI_Format.xsd", "https://ptb.de/si/v2.1.0/SI_Format.xsd"})
            rewrite(folder / "dcc.xsd", address, folder / "SI_Format.xsd");
        for (const char* address : {"https://www.ptb.de/dcc/d-sig/xmldsig-core-schema.xsd",
                                    "https://www.w3.org/TR/xmldsig-core/xmldsig-core-schema.xsd"})
            rewrite(folder / "dcc.xsd", address, folder / "xmldsig-core-schema.xsd");
    }
}

// A published certificate of the 3.1 series labelled as a later release,
// which it is valid against as well: something to sign.
std::string relabelled(const std::string& file, const std::string& release) {
    std::string text = read_file(certificates_dir() / file);
    // Both patch releases are tried, so the caller need not know which one a file states. The
    // version attribute and the schema address have to change together: schemaVersion="3.1.2"
    // becomes schemaVersion="3.3.0", and /v3.1.2/dcc.xsd becomes /v3.3.0/dcc.xsd.
    for (const std::string old_release : {"3.1.1", "3.1.2"}) {
        text = replaced_everywhere(text, "schemaVersion=\"" + old_release + "\"", "schemaVersion=\"" + release + "\"");
        text = replaced_everywhere(text, "https://ptb.de/dcc/v" + old_release + "/dcc.xsd",
                                   "https://ptb.de/dcc/v" + release + "/dcc.xsd");
    }
    return text;
}

// Gives each test its own schema cache, environment and signer. The helpers read env, key and cert
// at the moment of the call, so an assignment in a test affects the runs after it and not those
// before.
class SignatureCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // The releases go below work/cache because the programs are given that directory as
        // XDG_CACHE_HOME; the two paths have to agree.
        lay_signature_releases(work / "cache");
        env = {"XDG_CACHE_HOME=" + (work / "cache").string(), "CALYRA_SCHEMA_LOCATIONS=none"};
        key = pki().key_file(pki().signer, "signer");
        cert = pki().cert_file(pki().signer, "signer");
    }

    // Signs with the fixture's current key and certificate and passes the chain along. Options in
    // extra come last; without -o no output file is named, which is enough for tests that look at
    // the status and the error text.
    ProgramResult sign(const fs::path& input, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{input.string(), "--key", key.string(), "--cert", cert.string(),
                                      "--chain", pki().chain_pem.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_program(built_program("dcc-sign"), args, "", {}, env);
    }
    // Adds no trust anchors of its own, so that a test can also check what happens without
    // --trust.
    ProgramResult verify(std::vector<std::string> args) {
        return run_program(built_program("dcc-verify"), args, "", {}, env);
    }
    // Schema-valid for release 3.3.0, and not.
    fs::path valid_certificate() {
        return work.write("valid-3.3.0.xml", relabelled("dcc_gp_temperature_typical_v12.xml", "3.3.0"));
    }
    fs::path invalid_certificate() {
        // The location is an enumerated value in the schema, and moon is not among its values. The
        // document stays well-formed and keeps its release, so a refusal comes from schema
        // validation and not from parsing.
        return work.write("invalid-3.3.0.xml",
                          replaced(relabelled("dcc_gp_temperature_typical_v12.xml", "3.3.0"),
                                   "<dcc:performanceLocation>laboratory<", "<dcc:performanceLocation>moon<"));
    }

    TempDir work;
    std::vector<std::string> env;
    // Paths of PEM files, not their content. They normally belong together; a test that assigns
    // one without the other makes a mismatched pair.
    fs::path key, cert;
};

// The published certificates as releases 3.3.0 and 3.2.0, and, when
// CALYRA_CORPUS is set, two certificates of other projects' tools (they state
// no licence and are not kept here).
std::vector<fs::path> signable_certificates(const TempDir& work) {
    std::vector<fs::path> files = {
        work.write("typical-3.3.0.xml", relabelled("dcc_gp_temperature_typical_v12.xml", "3.3.0")),
        work.write("humidity-3.2.0.xml", relabelled("dcc_gp_humidity_v1.0.xml", "3.2.0")),
    };
    // Without a corpus directory the list just holds the two bundled certificates, and the test
    // still runs.
    if (!corpus_dir().empty())
        for (const char* name : {"generated_mass_3.3.0.xml", "dcc_example_3.2.0.xml"})
            files.push_back(corpus_dir() / "dcc-current" / name);
    return files;
}

TEST_F(SignatureCommands, SignedCertificatesAreSchemaValidAndVerifyWithBothVerifiers) {
    for (const fs::path& input : signable_certificates(work)) {
        const std::string name = input.filename().string();
        const fs::path out = work / ("signed-" + name);
        const auto signed_run = sign(input, {"-o", out.string()});
        // Ends the whole test at the first certificate that cannot be signed, since the steps
        // below all read the output file.
        ASSERT_EQ(signed_run.status, 0) << name << ": " << signed_run.err;
        EXPECT_EQ(signed_run.out, "");

        // Validation runs on the signed output with the same environment, so it shows that the
        // added signature fits the schema of that release.
        const auto valid = run_program(built_program("dcc-validate"), {out.string()}, "", {}, env);
        EXPECT_NE(valid.out.find("No errors found!"), std::string::npos) << name << ": " << valid.out;

        // A baseline signature carries no revocation status of its own.
        const auto bare = verify({out.string(), "--trust", pki().root_pem.string()});
        // Indeterminate counts as a failure for the exit status, although nothing is wrong with
        // the signature itself.
        EXPECT_EQ(bare.status, 1) << name << ": " << bare.out << bare.err;
        EXPECT_NE(bare.out.find(": signature 1 (Signature-1): indeterminate: no revocation status at or after the "
                                "signing time"),
                  std::string::npos)
            << bare.out;
        // Unsigned properties lie outside what the signature covers, so the revocation status can
        // be added afterwards without breaking it.
        const fs::path with_status = work.write("status-" + name,
                                                with_unsigned_properties(read_file(out), fresh_status(pki().signer)));
        const auto ours = verify({with_status.string(), "--trust", pki().root_pem.string()});
        EXPECT_EQ(ours.status, 0) << name << ": " << ours.out << ours.err;
        EXPECT_NE(ours.out.find(": signature 1 (Signature-1): valid; signer CN=Test Signer,O=Calyra Test Lab; signed "),
                  std::string::npos)
            << ours.out;

        // The peer checks the file as dcc-sign wrote it, without the added status. It has to be
        // told that Id on SignedProperties is an ID, or it could not resolve the reference to
        // them. The chain is passed as untrusted: it helps to build the path but does not anchor
        // it.
        const auto peer = run_program("/usr/bin/xmlsec1",
                                      {"--verify", "--trusted-pem", pki().root_pem.string(), "--untrusted-pem",
                                       pki().chain_pem.string(), "--id-attr:Id",
                                       "http://uri.etsi.org/01903/v1.3.2#:SignedProperties", out.string()});
        EXPECT_EQ(peer.status, 0) << name << ": " << peer.err;
    }
}

TEST_F(SignatureCommands, SigningRefusesWhatCannotCarryAValidSignature) {
    // The document is otherwise the valid one for 3.3.0; changing the version attribute alone is
    // enough for the refusal, which names the release from that attribute.
    const fs::path old_release = work.write("old.xml", replaced(read_file(valid_certificate()),
                                                                "schemaVersion=\"3.3.0\"", "schemaVersion=\"3.1.1\""));
    const auto old_run = sign(old_release);
    EXPECT_EQ(old_run.status, 1);
    EXPECT_EQ(old_run.err, "dcc-sign: release 3.1.1 has no place for a signature; 3.2.0 and later do\n");

    const auto invalid_run = sign(invalid_certificate());
    EXPECT_EQ(invalid_run.status, 1);
    EXPECT_NE(invalid_run.err.find("is not schema-valid for release 3.3.0"), std::string::npos) << invalid_run.err;

    const fs::path once = work / "once.xml";
    // The second run takes this output as its input, so the test stops here if there is none.
    ASSERT_EQ(sign(valid_certificate(), {"-o", once.string()}).status, 0);
    const auto twice = sign(once);
    EXPECT_EQ(twice.status, 1);
    EXPECT_NE(twice.err.find("signed already"), std::string::npos) << twice.err;
}

TEST_F(SignatureCommands, SigningRefusesSignerCertificatesWhoseSignaturesWouldNotVerify) {
    const struct {
        const PkiCertificate& signer;
        // The start of the expected message. The first two reasons stop where a time follows, the
        // third is the complete line.
        const char* reason;
    } cases[] = {
        {pki().expired_signer, "dcc-sign: the signer's certificate expired at "},
        {pki().future_signer, "dcc-sign: the signer's certificate is not valid before "},
        {pki().encipherment_signer, "dcc-sign: the signer's certificate is not meant for signatures: its key usage "
                                    "has neither digitalSignature nor nonRepudiation\n"},
    };
    for (const auto& c : cases) {
        key = pki().key_file(c.signer, "refused");
        cert = pki().cert_file(c.signer, "refused");
        const fs::path out = work / "refused.xml";
        const auto run = sign(valid_certificate(), {"-o", out.string()});
        EXPECT_EQ(run.status, 1) << c.reason;
        // rfind with position 0 can match at the very start and nowhere else, so this is a prefix
        // test: the reason must be the first thing printed.
        EXPECT_EQ(run.err.rfind(c.reason, 0), 0u) << run.err;
        // A refusal must not even leave an empty file behind.
        EXPECT_FALSE(fs::exists(out)) << c.reason;
    }
}

TEST_F(SignatureCommands, VerifyJudgesAsOfAValidationTime) {
    // Signed 30 days ago, while the certificate was valid; it has expired since.
    const auto when = std::chrono::system_clock::now() - std::chrono::hours(24 * 30);
    // Signed through the library, which accepts a signing time in the past; dcc-sign refuses a
    // certificate that has expired.
    const std::string text = signed_by(pki().expired_signer, SMALL_DCC, when);
    const fs::path file = work.write("expired-since.xml", with_unsigned_properties(text, fresh_status(pki().expired_signer)));
    const std::string trust = pki().root_pem.string();
    const auto today = verify({file.string(), "--trust", trust});
    EXPECT_EQ(today.status, 1);
    EXPECT_NE(today.out.find("indeterminate: expired — no proof of existence before expiry"), std::string::npos)
        << today.out;
    EXPECT_NE(today.out.find("(--at "), std::string::npos) << today.out;
    // Keeps the date and drops the time of day. One day after signing is enough even if the date
    // is read as its midnight: with now at 18:00 on the 31st, signing was on the 1st at 18:00 and
    // the date is the 2nd, whose midnight comes later.
    const std::string day = utc_from_now(-29 * 24 * 3600).substr(0, 10);
    const auto then = verify({file.string(), "--trust", trust, "--at", day});
    EXPECT_EQ(then.status, 0) << then.out;
    EXPECT_NE(then.out.find(": valid; "), std::string::npos) << then.out;
    // Before it was signed, it did not exist.
    const auto before = verify({file.string(), "--trust", trust, "--at", utc_from_now(-31 * 24 * 3600)});
    EXPECT_EQ(before.status, 1);
    EXPECT_NE(before.out.find("invalid: signing time lies in the future"), std::string::npos) << before.out;
    // A time that cannot be read is an error of the command line, hence status 2 and not a
    // judgement on the file.
    const auto unreadable = verify({file.string(), "--at", "last tuesday"});
    EXPECT_EQ(unreadable.status, 2);
    EXPECT_NE(unreadable.err.find("--at: 'last tuesday' is not an ISO 8601 date"), std::string::npos)
        << unreadable.err;
}

TEST_F(SignatureCommands, FailedSigningLeavesTheOutputAlone) {
    // The output exists beforehand, so the final comparison shows that a failed run neither
    // truncates nor replaces it.
    const fs::path out = work.write("out.xml", "previous content");
    const auto run = sign(invalid_certificate(), {"-o", out.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(read_file(out), "previous content");
}

TEST_F(SignatureCommands, PassphraseComesFromAFileOrAVariable) {
    // The same private key as before but encrypted, so it still belongs to the fixture's
    // certificate and the passphrase is the one thing that varies.
    key = work.write("encrypted.key", pki().signer.key.encrypted_pem("s3cret pass"));
    const fs::path input = valid_certificate();
    // The file ends in a newline that the passphrase itself does not have; signing succeeds with
    // it, so the line end must not count as part of the passphrase.
    const fs::path passphrase = work.write("passphrase", "s3cret pass\n");

    const auto without = sign(input);
    EXPECT_EQ(without.status, 1);
    EXPECT_NE(without.err.find("--passphrase-file or --passphrase-env"), std::string::npos) << without.err;

    EXPECT_EQ(sign(input, {"--passphrase-file", passphrase.string()}).status, 0);
    // The option takes the variable's name, and its value travels in the environment. The entry
    // stays in env for the remaining runs of this test.
    env.push_back("DCC_KEY_PASSPHRASE=s3cret pass");
    EXPECT_EQ(sign(input, {"--passphrase-env", "DCC_KEY_PASSPHRASE"}).status, 0);

    const auto wrong = sign(input, {"--passphrase-file", work.write("wrong", "nope\n").string()});
    EXPECT_EQ(wrong.status, 1);
    // The right passphrase is still in the environment of this run, and the error text must not
    // reveal it.
    EXPECT_EQ(wrong.err.find("s3cret"), std::string::npos);
    // There is no option for giving the passphrase itself on the command line, so this is a usage
    // error.
    EXPECT_EQ(sign(input, {"--passphrase", "s3cret pass"}).status, 2);
}

TEST_F(SignatureCommands, KeyMustBelongToTheCertificate) {
    // Replaces the key alone; cert still names the certificate of the default signer.
    key = pki().key_file(pki().rsa_signer, "rsa");
    const auto run = sign(valid_certificate());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "dcc-sign: the key does not belong to the certificate\n");
}

// xmlsec1 --sign with a plain template (no XAdES): the reference names the
// root by its ID.
TEST_F(SignatureCommands, SignaturesMadeByXmlsec1Verify) {
    // The signature goes in just before the root's end tag, which is what the enveloped-signature
    // transform expects. The empty DigestValue, SignatureValue and X509Certificate elements are
    // places for xmlsec1 to fill in. The signature method has to suit the signer's key, an ECDSA
    // one.
    const std::string template_text = replaced(
        SMALL_DCC, "</dcc:digitalCalibrationCertificate>",
        R"(<ds:Signature xmlns:ds="http://www.w3.org/2000/09/xmldsig#"><ds:SignedInfo>)"
        R"(<ds:CanonicalizationMethod Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#"/>)"
        R"(<ds:SignatureMethod Algorithm="http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256"/>)"
        R"(<ds:Reference URI="#root-1"><ds:Transforms>)"
        R"(<ds:Transform Algorithm="http://www.w3.org/2000/09/xmldsig#enveloped-signature"/>)"
        R"(<ds:Transform Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#"/></ds:Transforms>)"
        R"(<ds:DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/><ds:DigestValue/></ds:Reference>)"
        R"(</ds:SignedInfo><ds:SignatureValue/><ds:KeyInfo><ds:X509Data><ds:X509Certificate/></ds:X509Data>)"
        R"(</ds:KeyInfo></ds:Signature></dcc:digitalCalibrationCertificate>)");
    const fs::path tmpl = work.write("template.xml", template_text);
    const fs::path out = work / "xmlsec1-signed.xml";
    // The certificate follows the key after a comma so that xmlsec1 can write it into KeyInfo. The
    // root's id attribute must be declared as an ID here, or the reference #root-1 would not
    // resolve.
    const auto peer = run_program("/usr/bin/xmlsec1",
                                  {"--sign", "--privkey-pem", key.string() + "," + cert.string(), "--id-attr:id",
                                   "https://ptb.de/dcc:digitalCalibrationCertificate", "--output", out.string(),
                                   tmpl.string()});
    ASSERT_EQ(peer.status, 0) << peer.err;

    const auto once = verify({out.string(), "--trust", pki().root_pem.string()});
    EXPECT_EQ(once.status, 1) << once.out;  // no intermediate in KeyInfo: no path
    EXPECT_NE(once.out.find("untrusted: no path"), std::string::npos) << once.out;
    const fs::path both = work.write("both.pem", pki().root.pem() + pki().intermediate.pem());
    // The intermediate given as an anchor too: a trusted path, but without a
    // signing time no status issued before now can tell of it.
    const auto with_chain = verify({out.string(), "--trust", both.string()});
    EXPECT_EQ(with_chain.status, 1) << with_chain.out;
    EXPECT_NE(with_chain.out.find("indeterminate: no revocation status at or after the present time"),
              std::string::npos)
        << with_chain.out;
    EXPECT_NE(with_chain.out.find("no signing time"), std::string::npos) << with_chain.out;
    // CRLs in KeyInfo, issued after the time it is judged as of.
    const fs::path with_crl = work.write(
        "with-crl.xml", replaced(read_file(out), "</ds:X509Certificate>",
                                 "</ds:X509Certificate><ds:X509CRL>" + base64(crl(nullptr, pki().intermediate, 0)) +
                                     "</ds:X509CRL><ds:X509CRL>" + base64(crl(nullptr, pki().root, 0)) +
                                     "</ds:X509CRL>"));
    const auto earlier = verify({with_crl.string(), "--trust", both.string(), "--at", utc_from_now(-3600)});
    EXPECT_EQ(earlier.status, 0) << earlier.out;
    EXPECT_NE(earlier.out.find("valid; signer CN=Test Signer"), std::string::npos) << earlier.out;

    // Wrapped into a forged root, the ID names an element and no longer the certificate.
    const std::string signed_text = read_file(out);
    // The signed certificate moves unchanged into an extension of a new root. Its reference
    // #root-1 still finds the inner element, so resolving the reference and comparing digests is
    // not enough; the verifier must also see that the element is not the document's root.
    const std::string forged = "<dcc:digitalCalibrationCertificate xmlns:dcc=\"https://ptb.de/dcc\" schemaVersion=\"3.3.0\">"
                               "<dcc:extension>" +
                               between(signed_text, "<dcc:digitalCalibrationCertificate", "</dcc:digitalCalibrationCertificate>") +
                               "</dcc:extension></dcc:digitalCalibrationCertificate>";
    const auto wrapped = verify({work.write("wrapped.xml", forged).string(), "--trust", both.string()});
    EXPECT_EQ(wrapped.status, 1);
    EXPECT_NE(wrapped.out.find("invalid: the signature does not cover the certificate"), std::string::npos)
        << wrapped.out;
}

TEST_F(SignatureCommands, VerifyExitStatusesAndJson) {
    const fs::path signed_file = work.write("signed.xml", signed_with_status(pki().signer));
    // Changes a measured value after signing, so the digest of the content no longer matches.
    const fs::path tampered = work.write("tampered.xml", replaced(read_file(signed_file), "12.5", "13.5"));
    const fs::path unsigned_file = work.write("unsigned.xml", SMALL_DCC);
    const std::string trust = pki().root_pem.string();

    EXPECT_EQ(verify({signed_file.string(), "--trust", trust}).status, 0);
    EXPECT_EQ(verify({signed_file.string()}).status, 1);  // untrusted
    // One bad file is enough for status 1, even when another one is valid.
    EXPECT_EQ(verify({signed_file.string(), tampered.string(), "--trust", trust}).status, 1);
    const auto none = verify({unsigned_file.string(), "--trust", trust});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, unsigned_file.string() + ": no signature\n");
    const auto missing = verify({(work / "missing.xml").string(), signed_file.string(), "--trust", trust});
    // An unreadable file gives status 3 but does not stop the run: the file named after it is
    // still judged and reported.
    EXPECT_EQ(missing.status, 3);
    EXPECT_NE(missing.err.find("missing.xml: cannot be read"), std::string::npos) << missing.err;
    EXPECT_NE(missing.out.find("signed.xml: signature 1"), std::string::npos) << missing.out;
    EXPECT_EQ(verify({work.write("broken.xml", "<a>").string()}).status, 3);
    EXPECT_EQ(verify({}).status, 2);
    EXPECT_EQ(verify({"--format", "yaml", signed_file.string()}).status, 2);
    // Trust anchors that cannot be found count as a bad command line and not as an untrusted
    // signature, so a mistyped path is not mistaken for a judgement.
    EXPECT_EQ(verify({signed_file.string(), "--trust", (work / "no-anchors").string()}).status, 2);
    const auto help = verify({"-h"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: dcc-verify", 0), 0u);
    EXPECT_EQ(verify({"--version"}).out.rfind("dcc-verify (Calyra) ", 0), 0u);

    // The format changes the output and not the exit status. The report is an array with one entry
    // per file, in the order of the arguments.
    const auto json = verify({signed_file.string(), tampered.string(), "--trust", trust, "-f", "json"});
    EXPECT_EQ(json.status, 1);
    const auto report = nlohmann::json::parse(json.out);
    // Must stop the test on failure, because indexing a constant JSON array past its end is
    // undefined.
    ASSERT_EQ(report.size(), 2u);
    EXPECT_EQ(report[0]["signatures"][0]["status"], "valid");
    EXPECT_EQ(report[0]["signatures"][0]["signature_algorithm"], "ecdsa-sha256");
    EXPECT_EQ(report[0]["signatures"][0]["signing_time_claimed"], true);
    EXPECT_EQ(report[1]["signatures"][0]["status"], "invalid");
    // The reason has to name the reference that failed, which tells changed content from other
    // causes.
    EXPECT_NE(report[1]["signatures"][0]["reason"].get<std::string>().find("reference 1"), std::string::npos);
}

TEST_F(SignatureCommands, SignatureOnAnOldReleaseIsVerifiedAsItStands) {
    // Release 3.1.x has no place for a signature, so the document is not
    // schema-valid; the signature itself still says whether the text changed.
    const std::string old = replaced(SMALL_DCC, "schemaVersion=\"3.3.0\"", "schemaVersion=\"3.1.1\"");
    // Made through the library, because dcc-sign refuses to sign release 3.1.1.
    const fs::path signed_file = work.write("old-signed.xml", signed_with_status(pki().signer, old));
    EXPECT_EQ(verify({signed_file.string(), "--trust", pki().root_pem.string()}).status, 0);
    const fs::path tampered = work.write("old-tampered.xml", replaced(read_file(signed_file), "12.5", "1.5"));
    EXPECT_EQ(verify({tampered.string(), "--trust", pki().root_pem.string()}).status, 1);
}

}  // namespace
}  // namespace calyra::testing

namespace calyra::testing {
namespace {

// A XAdES counter-signature (made by xmlsec1) on the signature value of a
// signature made by the library.
TEST(CounterSignatures, CounterSignatureOnTheSignatureValueIsVerified) {
    const auto& pki = TestPki::shared();
    TempDir work;
    // Gives the signature value an ID that the counter-signature can refer to. It can be added
    // after signing because the signature does not cover its own SignatureValue element.
    std::string document = replaced(signed_by(pki.signer), "<ds:SignatureValue>", "<ds:SignatureValue Id=\"SignatureValue-1\">");
    document = with_unsigned_properties(
        document,
        R"(<xades:CounterSignature><ds:Signature Id="Counter-1"><ds:SignedInfo>)"
        R"(<ds:CanonicalizationMethod Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#"/>)"
        R"(<ds:SignatureMethod Algorithm="http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"/>)"
        R"(<ds:Reference URI="#SignatureValue-1" Type="http://uri.etsi.org/01903#CountersignedSignature">)"
        R"(<ds:Transforms><ds:Transform Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#"/></ds:Transforms>)"
        R"(<ds:DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/><ds:DigestValue/></ds:Reference>)"
        R"(</ds:SignedInfo><ds:SignatureValue/><ds:KeyInfo><ds:X509Data><ds:X509Certificate/></ds:X509Data>)"
        R"(</ds:KeyInfo></ds:Signature></xades:CounterSignature>)" +
            fresh_status(pki.signer));
    // An RSA key, to suit the rsa-sha256 method named in the template above; the main signature
    // uses another signer.
    const auto key = pki.key_file(pki.rsa_signer, "counter");
    const auto cert = pki.cert_file(pki.rsa_signer, "counter");
    const auto out = work / "countersigned.xml";
    // The document holds two signatures, so --node-id picks the one to fill in. Id must be
    // declared on both elements: on Signature to find Counter-1, and on SignatureValue to resolve
    // the reference.
    const auto peer = run_program("/usr/bin/xmlsec1",
                                  {"--sign", "--privkey-pem", key.string() + "," + cert.string(), "--id-attr:Id",
                                   "SignatureValue", "--id-attr:Id", "Signature", "--node-id", "Counter-1",
                                   "--output", out.string(), work.write("template.xml", document).string()});
    ASSERT_EQ(peer.status, 0) << peer.err;

    // The counter-signature's KeyInfo carries its own certificate without the intermediate, so the
    // intermediate is given as an anchor too; otherwise there would be no path.
    const auto both = work.write("both.pem", pki.root.pem() + pki.intermediate.pem());
    const auto verify = [&](const std::filesystem::path& file) {
        return run_program(built_program("dcc-verify"), {file.string(), "--trust", both.string()});
    };
    const auto result = verify(out);
    EXPECT_NE(result.out.find(": signature 1 (Signature-1): valid; signer CN=Test Signer"), std::string::npos)
        << result.out;
    // It holds and covers the signature value; having no signing time and
    // no status of its own, it is not judged valid.
    EXPECT_NE(result.out.find(": counter-signature 2 (Counter-1): indeterminate: no revocation status at or after "
                              "the present time"),
              std::string::npos)
        << result.out;

    // Aimed at another element, it covers neither the certificate nor the signature value.
    const auto elsewhere = work.write("elsewhere.xml", replaced(read_file(out), "URI=\"#SignatureValue-1\"",
                                                                "URI=\"#value-1\""));
    const auto moved = verify(elsewhere);
    EXPECT_EQ(moved.status, 1);
    EXPECT_NE(moved.out.find("counter-signature 2 (Counter-1): invalid: the counter-signature covers neither"),
              std::string::npos)
        << moved.out;
}

}  // namespace
}  // namespace calyra::testing
