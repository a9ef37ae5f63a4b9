// dcc-migrate as a program: certificates of 3.1 and 3.2 come out valid
// against 3.3.0 with their values unchanged (as dcc-diff sees them).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/corpus_release.h"
#include "common/offline_runs.h"
#include "common/run_program.h"
#include "common/temp_dir.h"

namespace calyra::cli {
namespace {

using testing::read_file;
namespace fs = std::filesystem;

// Migrates older certificates with the built dcc-migrate and checks both what is written and what
// is refused. The first test sends each certificate through migration, then has dcc-validate judge
// the result and dcc-diff compare it with the input. The second feeds documents that cannot be
// migrated and makes sure that no output file appears. Both work in the directory supplied by
// OfflineRuns, under fixed file names.
class MigrateCommand : public ::testing::Test, protected testing::OfflineRuns {
protected:
    testing::ProgramResult run(const std::string& program, const std::vector<std::string>& args) {
        return run_offline(program, args);
    }
};

// The certificates kept with the tests, and the 3.2 one of the outside
// corpus when it is given.
std::vector<fs::path> older_certificates() {
    std::vector<fs::path> files;
    for (const auto& c : testing::CORPUS_CERTIFICATES) files.push_back(testing::certificates_dir() / c.file);
    const fs::path current = testing::corpus_dir() / "dcc-current" / "dcc_example_3.2.0.xml";
    // Without an outside corpus the path above would be a relative one, and the existence check
    // alone could match something in the current directory.
    if (!testing::corpus_dir().empty() && fs::exists(current)) files.push_back(current);
    return files;
}

TEST_F(MigrateCommand, OlderCertificatesBecomeValidWithTheirValuesUnchanged) {
    for (const auto& file : older_certificates()) {
        // The input is stored as old.xml in each round, so the trace is what tells which
        // certificate a failure belongs to.
        SCOPED_TRACE(file.string());
        work.write("old.xml", read_file(file));
        auto migrated = run("dcc-migrate", {"old.xml", "--to", "3.3.0", "-o", "new.xml"});
        ASSERT_EQ(migrated.status, 0) << migrated.out << migrated.err;
        EXPECT_NE(migrated.out.find("@schemaVersion: "), std::string::npos) << migrated.out;
        EXPECT_NE(migrated.out.find("-> si:measurementUncertaintyUnivariate"), std::string::npos) << migrated.out;
        const std::string written = read_file(work / "new.xml");
        EXPECT_NE(written.find("schemaVersion=\"3.3.0\""), std::string::npos);
        // The older uncertainty elements must be gone altogether, not kept beside the new
        // si:measurementUncertaintyUnivariate.
        EXPECT_EQ(written.find("expandedUnc"), std::string::npos);

        auto valid = run("dcc-validate", {"new.xml", "-m", "full"});
        EXPECT_EQ(valid.status, 0) << valid.out;
        auto diff = run("dcc-diff", {"old.xml", "new.xml"});
        EXPECT_EQ(diff.status, 0) << diff.out;
    }
}

TEST_F(MigrateCommand, RefusesWhatItCannotMigrateAndWritesNothing) {
    const std::string original = read_file(testing::certificates_dir() / "dcc_gp_humidity_v1.0.xml");
    auto with_release = [&](const std::string& release) {
        std::string text = original;
        const std::string attribute = "schemaVersion=\"3.1.2\"";
        // The certificate must contain exactly this attribute text. If it were not found, replace
        // would throw std::out_of_range and end the test.
        text.replace(text.find(attribute), attribute.size(), "schemaVersion=\"" + release + "\"");
        return text;
    };
    work.write("v2.xml", with_release("2.4.0"));
    work.write("v4.xml", with_release("4.0.0"));
    // Valid in 3.1.2; 3.3.0 wants a text there.
    std::string emptied = original;
    const std::string release = "<dcc:release>v 8.4.6</dcc:release>";
    emptied.replace(emptied.find(release), release.size(), "<dcc:release></dcc:release>");
    work.write("emptied.xml", emptied);
    work.write("fragment.xml", "<dcc:list xmlns:dcc=\"https://ptb.de/dcc\"/>");
    // Asking for 3.1.2 gives back the original text, so this is its first half. The root element
    // is never closed, which makes the file not well-formed, hence status 3 and not 1.
    work.write("broken.xml", with_release("3.1.2").substr(0, original.size() / 2));
    struct Case {
        std::string input;
        std::vector<std::string> extra;
        int status;
        std::string reason;
    };
    // Status 1 stands for a document that was read but refused, with the reason on standard
    // output. The last case pairs a target that is not accepted with an input that would be
    // refused too, and the command line error wins with status 2.
    const Case cases[] = {
        {"v2.xml", {}, 1, "2.x series"},
        {"v4.xml", {}, 1, "never downgraded"},
        {"fragment.xml", {}, 1, "no whole certificate"},
        {"emptied.xml", {}, 1, "dcc:release'] -> the empty value does not match"},
        {"v2.xml", {"-f", "json"}, 1, "\"notCarriedOver\": [\n      \"Release 2.4.0"},
        {"broken.xml", {}, 3, ""},
        {"missing.xml", {}, 3, ""},
        {"v2.xml", {"--to", "3.2.1"}, 2, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{c.input, "-o", "out.xml"};
        // A case that brings its own --to must not receive the usual one as well, or the option
        // would be given twice.
        if (std::find(c.extra.begin(), c.extra.end(), "--to") == c.extra.end())
            args.insert(args.end(), {"--to", "3.3.0"});
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        auto result = run("dcc-migrate", args);
        EXPECT_EQ(result.status, c.status) << c.input << result.err;
        EXPECT_NE(result.out.find(c.reason), std::string::npos) << c.input << result.out;
        // The cases share one output name, so the check follows each run and the first case that
        // writes the file is the first to fail.
        EXPECT_FALSE(fs::exists(work / "out.xml")) << c.input;
    }
    EXPECT_EQ(run("dcc-migrate", {"v2.xml"}).status, 2);  // --to is required
}

}  // namespace
}  // namespace calyra::cli
