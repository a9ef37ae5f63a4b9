#include "cli/render_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "common/run_program.h"
#include "common/temp_dir.h"
#include "common/text_edits.h"
#include "render/fixture_certificate.h"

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
    EXPECT_EQ(run.out, "Page written to \"" + page.string() + "\"\n");
    EXPECT_NE(read_file(page).find("FIXTURE-001"), std::string::npos);
}

TEST(RenderCommand, WritesInTheWorkingFolderByDefault) {
    TempDir dir;
    const fs::path input = dir.write("in/cert.xml", FIXTURE_CERTIFICATE);
    fs::create_directories(dir / "work");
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
    EXPECT_EQ(read_file(input), FIXTURE_CERTIFICATE);
}

TEST(RenderCommand, ShowsContentFindingsAndAnswersThree) {
    TempDir dir;
    const fs::path input = dir.write("cert.xml", FIXTURE_CERTIFICATE);
    const fs::path page = dir / "page.html";
    const RenderRun run = render({input.string(), "-o", page.string(), "-m", "content"});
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
    EXPECT_FALSE(fs::exists(dir / "report.txt"));
    EXPECT_NE(run.out.find("File extracted to \"" + (dir / "files/report.txt").string() + "\""), std::string::npos);
}

}  // namespace
}  // namespace calyra::cli
