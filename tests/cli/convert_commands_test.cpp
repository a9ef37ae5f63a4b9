// dcc2json and json2dcc as one-shot executables, each run in a temporary
// working folder with its schema cache in a temporary XDG_CACHE_HOME.

#include "cli/convert_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "calyra/dcc_schema.h"
#include "common/corpus_release.h"
#include "common/run_program.h"
#include "common/temp_dir.h"

namespace calyra::cli {
namespace {

using testing::read_file;
using testing::TempDir;

namespace fs = std::filesystem;

const fs::perms kPrivate = fs::perms::owner_read | fs::perms::owner_write;

// The mode a new file gets from this process's umask (the programs inherit it).
fs::perms ordinary_mode() {
    // The mask can only be read by setting it, so the second call puts it back at once. With a
    // mask of 022 the result is 0666 & ~022 = 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<fs::perms>(0666 & ~mask);
}

const std::string kData = std::string(CALYRA_TEST_DATA) + "/conversion/";
// The tests also use its length to find where the root element starts, so the line break at its
// end counts.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Each test starts with a filled schema cache and cert.xml in the working folder, runs the built
// programs there, and judges them by exit status, output streams and the files they leave.
class ConvertCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // The conversion test release, laid out as the cache writes it.
        auto folder = cache.path() / "Calyra" / "8.2.0";
        // copy_file does not create missing parent folders, so this has to come first.
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(kData + "si.xsd", folder / "si.xsd");
        std::string main = read_file(kData + "dcc.xsd");
        const std::string location = "schemaLocation=\"si.xsd\"";
        // The main schema has to name the cached si.xsd by its full path. If the test schema no
        // longer holds this exact text, find gives npos and replace throws, so the setup fails
        // here and not later in some conversion.
        main.replace(main.find(location), location.size(), "schemaLocation=\"" + (folder / "si.xsd").string() + "\"");
        cache.write("Calyra/8.2.0/dcc.xsd", main);
        work.write("cert.xml", read_file(kData + "certificate.xml"));
    }

    // Arguments can be plain relative names because the program starts in the working folder.
    // Without an account it runs as the user of the test process.
    testing::ProgramResult run(const std::string& program, const std::vector<std::string>& args,
                               std::optional<testing::Account> account = std::nullopt) {
        return testing::run_program(testing::built_program(program), args, "", work.path(),
                                    {"XDG_CACHE_HOME=" + cache.path().string()}, account);
    }

    // Counts the direct entries, folders and dot files included, but does not descend: a folder
    // with ten files in it counts as one.
    std::size_t files_in_work() const {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(work.path())) ++count;
        return count;
    }

    // Names starting with "." below the working folder: left-over temporaries.
    std::vector<std::string> hidden_files() const {
        std::vector<std::string> names;
        // Searches subfolders as well, because a temporary may be left beside an output that lies
        // deeper.
        for (const auto& entry : fs::recursive_directory_iterator(work.path()))
            if (entry.path().filename().string().starts_with(".")) names.push_back(entry.path().string());
        return names;
    }

    // A copy of cert.xml that the conversion refuses (an item count that is no integer).
    void write_broken_certificate() {
        std::string broken = read_file(work / "cert.xml");
        // 19 is the length of "<dcc:itemCount>0042": 15 characters of tag and 4 digits. The value
        // "many" keeps the XML well formed, so the refusal comes from the type of the value and
        // not from parsing.
        broken.replace(broken.find("<dcc:itemCount>0042"), 19, "<dcc:itemCount>many");
        work.write("broken.xml", broken);
    }

    // Lets any user read the working folder and the cache (and write the
    // working folder itself), as the permission cases run as another user.
    void open_folders_to_everyone() {
        // Folders need the execute bit to be entered, files just the read bit, and "add" keeps the
        // bits that are already set. Entries made after this call are not covered, so tests create
        // their files first and tighten single folders afterwards.
        for (const TempDir* dir : {&work, &cache}) {
            fs::permissions(dir->path(), fs::perms::all);
            for (const auto& entry : fs::recursive_directory_iterator(dir->path()))
                fs::permissions(entry.path(),
                                entry.is_directory() ? fs::perms::others_read | fs::perms::others_exec
                                                     : fs::perms::others_read,
                                fs::perm_options::add);
        }
    }

    // The cache has a folder of its own, so its files do not show up in files_in_work or
    // hidden_files.
    TempDir cache;
    TempDir work;
};

TEST_F(ConvertCommands, DccToJsonWritesBesideTheWorkingFolder) {
    auto result = run("dcc2json", {"cert.xml"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Data exported to \"cert.json\"\n");
    // The whole text is compared with the stored result, so a change in key order or spacing fails
    // here as well.
    EXPECT_EQ(read_file(work / "cert.json"), read_file(kData + "certificate.json"));
}

TEST_F(ConvertCommands, JsonToDccWritesTheDeclarationLineAndTheDocument) {
    // An assertion that stops the test, as the steps after it need cert.json.
    ASSERT_EQ(run("dcc2json", {"cert.xml"}).status, 0);
    auto result = run("json2dcc", {"cert.json", "-o", "back"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Data exported to \"back.xml\"\n");
    std::string written = read_file(work / "back.xml");
    ASSERT_TRUE(written.starts_with(kDeclaration));
    // The root element follows the declaration line directly, with nothing in between.
    EXPECT_TRUE(written.substr(kDeclaration.size()).starts_with("<dcc:digitalCalibrationCertificate xmlns:dcc="));
    EXPECT_FALSE(written.ends_with("\n"));

    // The round trip is compared as JSON: the XML is written anew and need not have the layout of
    // cert.xml, but it must hold the same data.
    auto again = run("dcc2json", {"back.xml", "-o", "again.json"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(read_file(work / "again.json"), read_file(work / "cert.json"));
}

// XML written from a signed tree is written anew, so its signature cannot
// verify: json2dcc says so, and says nothing for a tree without one.
TEST_F(ConvertCommands, JsonToDccWarnsThatASignedTreeCannotVerify) {
    ASSERT_EQ(run("dcc2json", {"cert.xml"}).status, 0);
    const std::string warning = "the XML written from it cannot verify";
    // The unsigned tree goes first, to show that the warning depends on the signature and is not
    // printed on each run.
    EXPECT_EQ(run("json2dcc", {"cert.json", "-o", "plain"}).err.find(warning), std::string::npos);
    std::string signed_tree = read_file(work / "cert.json");
    // The last "}" closes the top-level object, so the text before it becomes that object's last
    // member; the leading comma separates it from the member before.
    signed_tree.insert(signed_tree.rfind('}'), ",\n   \"ds:Signature\": {}\n");
    work.write("signed.json", signed_tree);
    EXPECT_NE(run("json2dcc", {"signed.json", "-o", "signed"}).err.find(warning), std::string::npos);
}

// "-o -" writes the converted text alone to standard output: it can be
// piped on, and it is what the file would hold.
TEST_F(ConvertCommands, DashAsOutputIsStandardOutput) {
    // The file written by this run is the reference for the piped text. Comparing the whole output
    // also shows that the "Data exported to" line is not mixed into it.
    ASSERT_EQ(run("dcc2json", {"cert.xml"}).status, 0);
    auto json = run("dcc2json", {"cert.xml", "-o", "-"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out, read_file(work / "cert.json"));
    // An ordinary name without an extension gets one appended, as "back" becomes "back.xml"; "-"
    // must not be treated that way.
    EXPECT_FALSE(fs::exists(work / "-.json"));

    ASSERT_EQ(run("json2dcc", {"cert.json", "-o", "back.xml"}).status, 0);
    auto xml = run("json2dcc", {"cert.json", "--output-path=-"});
    EXPECT_EQ(xml.status, 0) << xml.err;
    EXPECT_EQ(xml.out, read_file(work / "back.xml"));
    EXPECT_FALSE(fs::exists(work / "-.xml"));
}

TEST_F(ConvertCommands, WritesIntoAnExistingOutputFolder) {
    std::filesystem::create_directory(work / "results");
    // The "./" and the doubled slash check that the reported path is tidied: the message below
    // says "results/cert.json".
    auto result = run("dcc2json", {"./cert.xml", "-o", "results//"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Data exported to \"results/cert.json\"\n");
    EXPECT_TRUE(std::filesystem::exists(work / "results" / "cert.json"));
}

TEST_F(ConvertCommands, ReadsNanAndInfinities) {
    // NaN and -Infinity are not standard JSON, so the reader has to accept them beyond the
    // standard. The raw string keeps both backslashes of "\\one", which JSON reads as the unit
    // \one.
    work.write("values.json", R"({"@schemaVersion": "8.2.0",
        "dcc:administrativeData": {"dcc:name": {"dcc:content": ["n"]}, "dcc:receiptDate": "2024-01-01",
            "dcc:accredited": false, "dcc:itemCount": 1},
        "dcc:measurementResults": {"dcc:measurementResult": [{"dcc:name": {"dcc:content": ["m"]},
            "dcc:data": {"dcc:quantity": [{"si:real": {"si:value": NaN, "si:unit": "\\one"}},
                                          {"si:real": {"si:value": -Infinity, "si:unit": "\\one"}}]}}]}})");
    auto result = run("json2dcc", {"values.json"});
    EXPECT_EQ(result.status, 0) << result.err;
    std::string written = read_file(work / "values.xml");
    // XML Schema spells these values NaN and -INF, so negative infinity changes its spelling on
    // the way while NaN keeps it.
    EXPECT_NE(written.find("<si:value>NaN</si:value>"), std::string::npos);
    EXPECT_NE(written.find("<si:value>-INF</si:value>"), std::string::npos);
}

TEST_F(ConvertCommands, AFailedConversionLeavesTheOutputAlone) {
    write_broken_certificate();
    // Without "-o" the output of broken.xml is broken.json, so this file stands exactly where the
    // result would go.
    work.write("broken.json", "old content");
    auto result = run("dcc2json", {"broken.xml"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "The value 'many' of '/dcc:digitalCalibrationCertificate/dcc:administrativeData/"
                          "dcc:itemCount' is not an integer.\n");
    EXPECT_EQ(read_file(work / "broken.json"), "old content");
    // The three are cert.xml, broken.xml and broken.json; a temporary left in this folder would
    // make it four.
    EXPECT_EQ(files_in_work(), 3u);  // nothing left behind
}

TEST_F(ConvertCommands, ReportsFailuresWithTheirMessage) {
    work.write("fragment.xml", "<dcc:list>\n</dcc:list>\n");
    work.write("bare.json", "{\"dcc:administrativeData\": {}}");
    work.write("bad.json", "{\n  \"@schemaVersion\": \"8.2.0\",\n}");
    work.write("typed.json", "{\"@schemaVersion\": \"8.2.0\", \"dcc:administrativeData\": {\"dcc:itemCount\": \"x\"}}");
    // The folders carry the expected extensions so that they pass the extension check and are
    // refused for being folders.
    fs::create_directory(work / "folder.xml");
    fs::create_directory(work / "folder.json");
    struct Case {
        const char* program;
        std::vector<std::string> args;
        std::string message;
    };
    // The first case names a cert.json that does not exist here, yet the message is about the
    // extension: the name is checked before the file is looked for.
    const Case cases[] = {
        {"dcc2json", {"cert.json"},
         "The provided input file \"cert.json\" is not a DCC file. All DCC files have the .xml extension."},
        {"json2dcc", {"cert.xml"}, "The provided input file \"cert.xml\" is not a JSON file."},
        {"dcc2json", {"missing.xml"}, "No such file: missing.xml"},
        {"dcc2json", {"fragment.xml"},
         "The document \"fragment.xml\" names no DCC release: it has no schemaVersion attribute, so there is no "
         "schema to convert it with."},
        {"json2dcc", {"bare.json"},
         "The JSON data names no DCC release: its top-level object has no text member \"@schemaVersion\", so there "
         "is no schema to convert it with."},
        {"json2dcc", {"bad.json"}, "Invalid JSON at line 3, column 1: Missing a name for object member."},
        {"json2dcc", {"typed.json"},
         "The key 'dcc:administrativeData/dcc:itemCount' must be an integer, not a string."},
        {"json2dcc", {"missing.json"}, "No such file: missing.json"},
        {"dcc2json", {"folder.xml"}, "The input file \"folder.xml\" is a folder, not a file."},
        {"json2dcc", {"folder.json"}, "The input file \"folder.json\" is a folder, not a file."},
    };
    for (const auto& c : cases) {
        auto result = run(c.program, c.args);
        EXPECT_EQ(result.status, 1) << c.args[0];
        // The whole error text is compared, so an extra line such as a usage text or a second
        // message would fail the case.
        EXPECT_EQ(result.err, c.message + "\n") << c.args[0];
        EXPECT_EQ(result.out, "") << c.args[0];
    }
}

TEST_F(ConvertCommands, AnOutputFolderThatDoesNotExistFailsAfterTheConversion) {
    auto result = run("dcc2json", {"cert.xml", "-o", "missing/out.json"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("missing/out.json"), std::string::npos) << result.err;
    // The missing folder is not created on the user's behalf.
    EXPECT_FALSE(std::filesystem::exists(work / "missing"));
}

// What -o finds at the output path keeps its kind; nothing is left behind.
TEST_F(ConvertCommands, OutputTargets) {
    const std::string json = read_file(kData + "certificate.json");
    write_broken_certificate();
    struct Case {
        const char* what;
        // The cases share one working folder and run in order, so each uses file names of its own.
        // prepare runs just before the program and check just after it.
        std::function<void()> prepare;
        std::vector<std::string> args;
        int status;
        std::function<void()> check;
    };
    // Replacing a file by renaming a temporary over it would turn a link into a plain file and
    // could change the mode; a temporary from mkstemp, for example, starts as 0600. These cases
    // pin the link, the mode and the old content against that.
    const Case cases[] = {
        {"a symbolic link: its target is written, the link stays",
         [&] {
             work.write("target.json", "old");
             // A relative link target is resolved from the folder of the link, so this one names
             // target.json beside it.
             fs::create_symlink("target.json", work / "link.json");
         },
         {"cert.xml", "-o", "link.json"}, 0,
         [&] {
             EXPECT_TRUE(fs::is_symlink(work / "link.json"));
             EXPECT_EQ(read_file(work / "target.json"), json);
         }},
        {"a dangling link: the file it names is created",
         [&] {
             // The folder exists but the file does not: the link dangles, while its target can
             // still be created.
             fs::create_directory(work / "sub");
             fs::create_symlink("sub/new.json", work / "dangling.json");
         },
         {"cert.xml", "-o", "dangling.json"}, 0,
         [&] {
             EXPECT_TRUE(fs::is_symlink(work / "dangling.json"));
             EXPECT_EQ(read_file(work / "sub/new.json"), json);
         }},
        {"a private file keeps its mode", [&] { fs::permissions(work.write("private.json", "old"), kPrivate); },
         {"cert.xml", "-o", "private.json"}, 0,
         [&] {
             EXPECT_EQ(read_file(work / "private.json"), json);
             EXPECT_EQ(fs::status(work / "private.json").permissions(), kPrivate);
         }},
        {"a new file gets the ordinary mode", [] {}, {"cert.xml", "-o", "new.json"}, 0,
         [&] { EXPECT_EQ(fs::status(work / "new.json").permissions(), ordinary_mode()); }},
        {"a failed conversion leaves an existing file as it was",
         [&] { fs::permissions(work.write("kept.json", "old"), kPrivate); }, {"broken.xml", "-o", "kept.json"}, 1,
         [&] {
             EXPECT_EQ(read_file(work / "kept.json"), "old");
             EXPECT_EQ(fs::status(work / "kept.json").permissions(), kPrivate);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        auto result = run("dcc2json", c.args);
        EXPECT_EQ(result.status, c.status) << result.err;
        c.check();
    }
    // Checked once after all the cases, so it also covers the failed conversion, which is the last
    // of them.
    EXPECT_EQ(hidden_files(), std::vector<std::string>{});
}

TEST_F(ConvertCommands, ANamedPipeIsWrittenNotReplaced) {
    ASSERT_EQ(mkfifo((work / "pipe.json").c_str(), 0644), 0);
    // Opening a pipe for writing waits until someone has it open for reading, so the reader is set
    // up before the program runs; otherwise the run could hang.
    testing::PipeReader reader(work / "pipe.json");
    auto result = run("dcc2json", {"cert.xml", "-o", "pipe.json"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(reader.finish(), read_file(kData + "certificate.json"));
    // Renaming a new file over the path would leave an ordinary file here, and the reader would
    // get nothing.
    EXPECT_TRUE(fs::is_fifo(work / "pipe.json"));
}

// Root may write anywhere, so these run as a user to whom permissions apply.
TEST_F(ConvertCommands, AFileInAFolderTheUserCannotWriteIsOverwrittenInPlace) {
    const auto account = testing::unprivileged_account();
    if (!account) GTEST_SKIP() << "running as root, and there is no account 'nobody' to run as";
    write_broken_certificate();
    fs::create_directory(work / "locked");
    const fs::path out = work.write("locked/out.json", "old");
    // This has to come before the folder is locked, since it adds permissions to the entries below
    // the working folder.
    open_folders_to_everyone();
    // The user must own the file to write it, as other users were given just read access above.
    ASSERT_EQ(chown(out.c_str(), account->uid, account->gid), 0);
    const auto read_only = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    // The mode is now 0555. Existing files inside can still be opened and written, but no entry
    // can be created, renamed or removed, so a temporary beside the output is impossible and the
    // file has to be written in place.
    fs::permissions(work / "locked", read_only);

    // Writing in place must not begin before the conversion has succeeded. If the file were
    // emptied first, the old content would be lost in this run.
    auto failed = run("dcc2json", {"broken.xml", "-o", "locked/out.json"}, account);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(read_file(out), "old");

    auto result = run("dcc2json", {"cert.xml", "-o", "locked/out.json"}, account);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Data exported to \"locked/out.json\"\n");
    EXPECT_EQ(read_file(out), read_file(kData + "certificate.json"));

    // A new file needs a new entry in the locked folder, so here writing in place is no way out
    // and the system's reason is reported.
    auto missing = run("dcc2json", {"cert.xml", "-o", "locked/new.json"}, account);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "Cannot write the file 'locked/new.json': Permission denied.\n");
    // Without write permission on the folder, an ordinary user could not delete what is in it when
    // the test is over.
    fs::permissions(work / "locked", fs::perms::owner_all);
    EXPECT_EQ(files_in_work(), 3u);  // cert.xml, broken.xml, locked/ and nothing else
    EXPECT_EQ(hidden_files(), std::vector<std::string>{});
}

TEST_F(ConvertCommands, AReplacedFileKeepsItsOwnerOrIsWrittenInPlace) {
    const auto account = testing::unprivileged_account();
    // Only root can give files to another user, and the test needs files of two different owners.
    if (geteuid() != 0 || !account) GTEST_SKIP() << "needs root and the account 'nobody' to own files apart";
    const std::string json = read_file(kData + "certificate.json");
    fs::create_directory(work / "shared");
    const fs::path theirs = work.write("shared/theirs.json", "old");
    const fs::path roots = work.write("shared/roots.json", "old");
    open_folders_to_everyone();
    // Everyone may create files in this folder, so when the user's run below writes in place, the
    // reason is the ownership of the file and not a locked folder.
    fs::permissions(work / "shared", fs::perms::all);
    ASSERT_EQ(chown(theirs.c_str(), account->uid, account->gid), 0);
    fs::permissions(theirs, kPrivate);
    // Mode 0666 lets the user write root's file without owning it.
    fs::permissions(roots, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);

    // Root replaces the user's file and gives it back to its owner.
    auto result = run("dcc2json", {"cert.xml", "-o", "shared/theirs.json"});
    EXPECT_EQ(result.status, 0) << result.err;
    struct stat status {};
    // The standard library's file status holds type and permissions but no owner, so the owner is
    // read with stat.
    ASSERT_EQ(stat(theirs.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, account->uid);
    EXPECT_EQ(status.st_gid, account->gid);
    EXPECT_EQ(fs::status(theirs).permissions(), kPrivate);
    EXPECT_EQ(read_file(theirs), json);

    // The user may write root's file but not give a new one to root: the
    // file is written in place and stays root's.
    result = run("dcc2json", {"cert.xml", "-o", "shared/roots.json"}, account);
    EXPECT_EQ(result.status, 0) << result.err;
    ASSERT_EQ(stat(roots.c_str(), &status), 0);
    // An ordinary user cannot hand a file over to root. Had the file been replaced by a new one,
    // it would now belong to the user and this would fail.
    EXPECT_EQ(status.st_uid, 0u);
    EXPECT_EQ(read_file(roots), json);
    EXPECT_EQ(hidden_files(), std::vector<std::string>{});
}

// The output names the input, by name or through a link: refused before
// anything is read or written.
TEST_F(ConvertCommands, AnOutputThatIsTheInputIsRefused) {
    const std::string certificate = read_file(work / "cert.xml");
    work.write("data.json", "{}");
    // The link names carry the extension the converter expects of an output, so nothing is
    // appended and the path given really leads to the input.
    fs::create_symlink("cert.xml", work / "alias.json");
    fs::create_symlink("data.json", work / "alias.xml");
    // A hard link is a second name for the same file with no target to follow, so comparing
    // resolved paths would not notice it; the identity of the file has to be compared.
    fs::create_hard_link(work / "cert.xml", work / "hard.json");
    struct Case {
        const char* program;
        std::string input;
        std::string output;
    };
    // data.json holds just "{}", which could not be converted for want of a schema version.
    // Getting the message about the output instead shows that this check comes first.
    const Case cases[] = {
        {"dcc-validate", "cert.xml", "cert.xml"}, {"dcc-validate", "cert.xml", "alias.json"},
        {"dcc2json", "cert.xml", "alias.json"},   {"dcc2json", "cert.xml", "hard.json"},
        {"json2dcc", "data.json", "alias.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.output);
        auto result = run(c.program, {c.input, "-o", c.output});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "The output file \"" + c.output + "\" is the input file \"" + c.input +
                                  "\"; it is left as it is. Choose another output path.\n");
        EXPECT_EQ(result.out, "");
    }
    // Neither input has changed, and the link has not been replaced by a file.
    EXPECT_EQ(read_file(work / "cert.xml"), certificate);
    EXPECT_EQ(read_file(work / "data.json"), "{}");
    EXPECT_TRUE(fs::is_symlink(work / "alias.json"));
}

TEST_F(ConvertCommands, InputsAreReadWithinTheBound) {
    ASSERT_EQ(run("dcc2json", {"cert.xml"}).status, 0);
    // Growing an empty file fills it with zero bytes. 2,000,000 bytes are more than 1 MB whether
    // that is taken as 1,000,000 or as 1,048,576.
    fs::resize_file(work.write("big.json", ""), 2'000'000);
    for (const char* program : {"dcc2json", "json2dcc"}) {
        // One side is made a std::string so that the texts are compared; two plain character
        // pointers would compare addresses.
        const std::string input = program == std::string("dcc2json") ? "cert.xml" : "cert.json";
        SCOPED_TRACE(program);
        // Calls run_program directly because run sets no variable but the cache folder. Inputs
        // below the bound must still convert with the limit set.
        auto bounded = testing::run_program(testing::built_program(program), {input, "-o", "out"}, "", work.path(),
                                            {"XDG_CACHE_HOME=" + cache.path().string(), "CALYRA_MAX_INPUT_MB=1"});
        EXPECT_EQ(bounded.status, 0) << bounded.err;
    }
    auto refused = testing::run_program(testing::built_program("json2dcc"), {"big.json"}, "", work.path(),
                                        {"XDG_CACHE_HOME=" + cache.path().string(), "CALYRA_MAX_INPUT_MB=1"});
    EXPECT_EQ(refused.status, 1);
    // Zero bytes are no JSON either, but the message speaks of the size: the file is refused
    // before its content is parsed.
    EXPECT_EQ(refused.err,
              "The file 'big.json' is larger than 1 MB, the most an input document may hold (setting "
              "CALYRA_MAX_INPUT_MB).\n");
}

TEST_F(ConvertCommands, HelpAndUsageErrorsExitLikeTheOptionParser) {
    auto help = run("dcc2json", {"-h"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("usage: dcc2json [-h] [-o OUTPUT_PATH] [--no-cache] [--as-written] input_file"))
        << help.out;
    EXPECT_NE(help.out.find("Exports a DCC (.xml) file into a .json file."), std::string::npos);
    auto usage = run("json2dcc", {});
    // A wrong command line exits with 2, which scripts can tell from the 1 of a failed conversion.
    EXPECT_EQ(usage.status, 2);

    // Help needs no cache: it is shown even where the cache root cannot be made.
    const fs::path blocker = work.write("not-a-folder", "");
    for (const char* program : {"dcc2json", "json2dcc", "dcc-validate", "dcc-cache"}) {
        auto shown = testing::run_program(testing::built_program(program), {"-h"}, "", work.path(),
                                          {"XDG_CACHE_HOME=" + blocker.string()});
        EXPECT_EQ(shown.status, 0) << program << shown.err;
        EXPECT_TRUE(shown.out.starts_with("usage: ")) << program;
    }
}

TEST_F(ConvertCommands, CorpusCertificatesRoundTripThroughTheExecutables) {
    // These certificates use other releases than the 8.2.0 of the setup, so their schemas are put
    // into the cache beside it.
    for (const char* version : {"3.1.1", "3.1.2"}) testing::lay_corpus_release(cache / "Calyra" / version, version);
    for (const char* name : {"dcc_gp_temperature_typical_v12.xml", "dcc_gp_temperature_simplified_v12.xml",
                             "dcc_gp_humidity_v1.0.xml"}) {
        work.write(name, read_file(testing::certificates_dir() / name));
        // Only the last extension is removed: "dcc_gp_humidity_v1.0.xml" gives
        // "dcc_gp_humidity_v1.0", and its JSON file is "dcc_gp_humidity_v1.0.json".
        std::string stem = std::filesystem::path(name).stem().string();
        ASSERT_EQ(run("dcc2json", {name}).status, 0) << name;
        ASSERT_EQ(run("json2dcc", {stem + ".json", "-o", "back"}).status, 0) << name;
        // back.xml and back.json are overwritten for each certificate. The asserts stop at a
        // failed step, so the comparison does not read files left from the certificate before.
        ASSERT_EQ(run("dcc2json", {"back.xml", "-o", "back.json"}).status, 0) << name;
        EXPECT_EQ(read_file(work / "back.json"), read_file(work / (stem + ".json"))) << name;
    }
}

}  // namespace
}  // namespace calyra::cli
