/*
 * Drives the dcc-render command with argument lists and checks its exit status, its two output
 * streams and the files it leaves behind. The statuses seen here are 0 for a rendered page, help
 * or version, 1 for a certificate that cannot be rendered or an output that is refused, 2 for
 * wrong usage, and 3 for a page written with content errors. The later tests sign the fixture with
 * a test PKI and look for the signature's state on the page; that state leaves the exit status at
 * 0.
 */
#include "cli/render_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "common/run_program.h"
#include "common/temp_dir.h"
#include "common/text_edits.h"
#include "render/fixture_certificate.h"
#include "signature/signed_fixture.h"

namespace calyra::cli {
namespace {

namespace fs = std::filesystem;
using calyra::testing::FIXTURE_CERTIFICATE;
using calyra::testing::read_file;
using calyra::testing::TempDir;

struct RenderRun {
    int status;
    std::string out;
    std::string err;
};

// Runs the command inside the test process, so a relative output path would resolve against the
// folder the tests run in. Tests that expect a page therefore pass -o, except the one on the
// default, which starts a child process.
RenderRun render(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int status = run_dcc_render(args, out, err);
    return {status, out.str(), err.str()};
}

TEST(RenderCommand, WritesThePageBesideNothingButWhereItIsTold) {
    TempDir dir;
    const fs::path input = dir.write("in/cert.xml", FIXTURE_CERTIFICATE);
    const fs::path page = dir / "page.html";
    const RenderRun run = render({input.string(), "-o", page.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    // The quotes belong to the message, which repeats the path as it was given.
    EXPECT_EQ(run.out, "Page written to \"" + page.string() + "\"\n");
    EXPECT_NE(read_file(page).find("FIXTURE-001"), std::string::npos);
}

TEST(RenderCommand, WritesInTheWorkingFolderByDefault) {
    TempDir dir;
    const fs::path input = dir.write("in/cert.xml", FIXTURE_CERTIFICATE);
    fs::create_directories(dir / "work");
    // The default output is relative, cert.xml becoming cert.html, so the built program is started
    // with "work" as its working folder. The input lies in "in", which tells a page written beside
    // the input from one written in the working folder.
    const auto run = calyra::testing::run_program(calyra::testing::built_program("dcc-render"), {input.string()}, "",
                                                  dir / "work");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Page written to \"cert.html\"\n");
    EXPECT_TRUE(fs::exists(dir / "work/cert.html"));
}

TEST(RenderCommand, WritesThePageToStandardOutputForDash) {
    TempDir dir;
    const fs::path input = dir.write("cert.xml", FIXTURE_CERTIFICATE);
    const RenderRun run = render({input.string(), "-o", "-", "--lang", "en"});
    EXPECT_EQ(run.status, 0) << run.err;
    // With "-" the page itself is the output, so no "Page written" message may come before it.
    EXPECT_TRUE(run.out.starts_with("<!DOCTYPE html>\n<html lang=\"en\">"));
    EXPECT_EQ(run.err, "");
}

TEST(RenderCommand, AnswersUsageErrorsHelpAndVersion) {
    const struct {
        std::vector<std::string> args;
        int status;
        const char* shown;
    } cases[] = {
        {{}, 2, "the certificate FILE is required"},
        {{"a.xml", "-m", "FULL"}, 2, "Usage: dcc-render"},
        {{"a.xml", "--no-such-option"}, 2, "Usage: dcc-render"},
        {{"a.xml", "b.xml"}, 2, "Usage: dcc-render"},
        {{"-h"}, 0, "Exit status:"},
        {{"--version"}, 0, "dcc-render (Calyra) "},
    };
    // No a.xml is created: wrong arguments have to be rejected before the file is read, as a
    // missing certificate would give 1 instead of 2. The text is searched in both streams joined,
    // so the cases do not fix which stream carries it.
    for (const auto& test : cases) {
        const RenderRun run = render(test.args);
        EXPECT_EQ(run.status, test.status) << test.shown;
        EXPECT_NE((run.out + run.err).find(test.shown), std::string::npos) << run.out << run.err;
    }
}

TEST(RenderCommand, FailsWithoutWritingOnInputItCannotRender) {
    TempDir dir;
    const struct {
        const char* name;
        const char* content;
        const char* message;
    } cases[] = {
        {"broken.xml", "<dcc:digitalCalibrationCertificate xmlns:dcc=\"https://ptb.de/dcc\">", "line"},
        {"fragment.xml", "<dcc:list xmlns:dcc=\"https://ptb.de/dcc\"/>", "only whole certificates are rendered"},
    };
    // The first input is not well-formed because its root is never closed; the second is
    // well-formed, but its root is a list and not a certificate. Each case has a page name of its
    // own, so a page left by one cannot affect the check of the other.
    for (const auto& test : cases) {
        const fs::path input = dir.write(test.name, test.content);
        const fs::path page = dir / (std::string(test.name) + ".html");
        const RenderRun run = render({input.string(), "-o", page.string()});
        EXPECT_EQ(run.status, 1) << test.name;
        EXPECT_NE(run.err.find(test.message), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(page)) << test.name;
    }
    const RenderRun missing = render({(dir / "missing.xml").string(), "-o", (dir / "m.html").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("Cannot read the file"), std::string::npos) << missing.err;
}

TEST(RenderCommand, RefusesToWriteThePageOverTheCertificate) {
    TempDir dir;
    const fs::path input = dir.write("cert.xml", FIXTURE_CERTIFICATE);
    const RenderRun run = render({input.string(), "-o", input.string()});
    EXPECT_EQ(run.status, 1);
    // The refusal has to come before the output is opened, since opening it for writing would
    // already empty the certificate.
    EXPECT_EQ(read_file(input), FIXTURE_CERTIFICATE);
}

TEST(RenderCommand, ShowsContentFindingsAndAnswersThree) {
    TempDir dir;
    const fs::path input = dir.write("cert.xml", FIXTURE_CERTIFICATE);
    const fs::path page = dir / "page.html";
    const RenderRun run = render({input.string(), "-o", page.string(), "-m", "content"});
    // The same fixture gives 0 without -m content, so the 3 comes from the content check. Its unit
    // \metre\furlong is one that the page has to mention. The page is written all the same.
    EXPECT_EQ(run.status, 3) << run.err;
    const std::string html = read_file(page);
    EXPECT_NE(html.find("against the content rules."), std::string::npos);
    EXPECT_NE(html.find("<span class=\"badge\">content error</span>"), std::string::npos);
    EXPECT_NE(html.find("furlong"), std::string::npos);
    EXPECT_NE(html.find("<a href=\"#at-"), std::string::npos);
}

TEST(RenderCommand, ExtractsTheEmbeddedFilesIntoTheFolderOnly) {
    TempDir dir;
    const fs::path input = dir.write("cert.xml", FIXTURE_CERTIFICATE);
    const RenderRun run = render({input.string(), "-o", (dir / "page.html").string(), "--extract", (dir / "files").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(dir / "files/report.txt"), "Hello");
    // The fixture names its document ../report.txt, which would end up here if the name were
    // joined to the folder unchanged.
    EXPECT_FALSE(fs::exists(dir / "report.txt"));
    EXPECT_NE(run.out.find("File extracted to \"" + (dir / "files/report.txt").string() + "\""), std::string::npos);
}

// The fixture without its placeholder signature, signed for real.
std::string signed_fixture() {
    using namespace calyra::testing;
    // The placeholder is removed before signing: taking it out afterwards would change the signed
    // document, and leaving it in would give two signatures where the tests count one.
    return signed_with_status(TestPki::shared().signer, replaced(FIXTURE_CERTIFICATE, "<ds:Signature/>", ""));
}

TEST(RenderCommand, ShowsTheStateOfEachSignatureAsTheVerifierFindsIt) {
    using namespace calyra::testing;
    TempDir dir;
    const std::string root = TestPki::shared().root_pem.string();
    // One signed text serves the first four cases, so they differ only in the anchors passed or in
    // the one edit made after signing.
    const std::string signed_text = signed_fixture();
    const struct {
        const char* name;
        std::string certificate;
        std::vector<std::string> options;
        const char* state;
    } cases[] = {
        {"trusted", signed_text, {"--trust", root}, "<span class=\"state ok\">valid</span>"},
        {"no anchors", signed_text, {}, "<span class=\"state bad\">untrusted: the signature holds, but no trust"},
        {"other anchors", signed_text, {"--trust", TestPki::shared().other_root_pem.string()},
         "<span class=\"state bad\">untrusted: no path from the signer"},
        {"changed after signing", replaced(signed_text, "FIXTURE-001", "FIXTURE-002"), {"--trust", root},
         "<span class=\"state bad\">invalid: reference 1"},
        {"placeholder signature", FIXTURE_CERTIFICATE, {"--trust", root}, "<span class=\"state bad\">invalid: "},
    };
    for (const auto& test : cases) {
        const fs::path input = dir.write(std::string(test.name) + ".xml", test.certificate);
        std::vector<std::string> args{input.string(), "-o", "-"};
        args.insert(args.end(), test.options.begin(), test.options.end());
        const RenderRun run = render(args);
        // A bad signature is something the page reports, not a failure of the command.
        EXPECT_EQ(run.status, 0) << test.name << ": " << run.err;
        EXPECT_NE(run.out.find(test.state), std::string::npos) << test.name;
        const bool signed_for_real = test.certificate != FIXTURE_CERTIFICATE;
        // The signer's name comes with the certificate in the signature, so the copy changed after
        // signing still shows it. Only the empty placeholder has no name to show.
        EXPECT_EQ(run.out.find("CN=Test Signer,O=Calyra Test Lab") != std::string::npos, signed_for_real) << test.name;
    }
}

TEST(RenderCommand, SaysWhySignaturesWereNotVerifiedAndThatATimeIsClaimed) {
    using namespace calyra::testing;
    TempDir dir;
    const std::string root = TestPki::shared().root_pem.string();
    const std::string signed_text = signed_fixture();
    const RenderRun claimed = render({dir.write("signed.xml", signed_text).string(), "-o", "-", "--trust", root});
    // The Z closes a UTC time. It stays marked as claimed even though the signature is checked
    // against its own root.
    EXPECT_NE(claimed.out.find("Z (claimed)</td>"), std::string::npos) << claimed.out;

    // A DOCTYPE has to stand before the root element. The closing tag begins with </, so the
    // pattern matches the opening tag alone.
    const std::string with_doctype =
        replaced(signed_text, "<dcc:digitalCalibrationCertificate", "<!DOCTYPE dcc:digitalCalibrationCertificate>"
                                                                     "<dcc:digitalCalibrationCertificate");
    const RenderRun unread = render({dir.write("doctype.xml", with_doctype).string(), "-o", "-", "--trust", root});
    EXPECT_NE(unread.out.find("1 signature, not verified here: the document has a DOCTYPE declaration"),
              std::string::npos)
        << unread.out << unread.err;
}

TEST(RenderCommand, AnUnsignedCertificateRendersTheSameWithOrWithoutAnchors) {
    TempDir dir;
    const fs::path input = dir.write("cert.xml", calyra::testing::replaced(FIXTURE_CERTIFICATE, "<ds:Signature/>", ""));
    const RenderRun plain = render({input.string(), "-o", "-"});
    const RenderRun trusting = render({input.string(), "-o", "-", "--trust", calyra::testing::TestPki::shared().root_pem.string()});
    EXPECT_EQ(trusting.status, 0) << trusting.err;
    // Anchors must leave no trace on a page without signatures. As both outputs are equal, looking
    // for the section in one of them is enough.
    EXPECT_EQ(plain.out, trusting.out);
    EXPECT_EQ(plain.out.find("id=\"signatures\""), std::string::npos);
}

TEST(RenderCommand, TrustAnchorsThatCannotBeReadAreAUsageError) {
    TempDir dir;
    const fs::path input = dir.write("cert.xml", FIXTURE_CERTIFICATE);
    const fs::path not_pem = dir.write("anchors.pem", "not a certificate");
    // A file that is absent and one that holds no PEM are treated alike. Both give 2, unlike an
    // unreadable certificate, which gives 1, and neither may leave a page behind.
    for (const fs::path& trust : {dir / "missing.pem", not_pem}) {
        const RenderRun run = render({input.string(), "-o", (dir / "page.html").string(), "--trust", trust.string()});
        EXPECT_EQ(run.status, 2) << trust;
        EXPECT_NE(run.err.find(trust.string()), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir / "page.html"));
    }
}

}  // namespace
}  // namespace calyra::cli
