/*
 * Runs one cache action per call: list, clean, add or update. The arguments are parsed, the action
 * flags counted and the version brought to its bare form before anything touches the cache.
 * Cleaning and adding or updating hold the cache lock while they change files; listing takes no
 * lock. Errors in the request are thrown as ValueError and left to the caller.
 */
#include "cli/cache_command.h"

#include <filesystem>
#include <ostream>
#include <optional>

#include "calyra/cache.h"
#include "cli/command.h"
#include "cli/option_parser.h"
#include "calyra/errors.h"
#include "support/settings.h"
#include "support/text.h"
#include "xsd/grammar_store.h"

namespace calyra::cli {

namespace fs = std::filesystem;

namespace {

// The parser accepts several action flags together; cache_files is what insists on exactly one.
OptionParser cache_parser() {
    OptionParser parser("dcc-cache",
                        "Cache manager related with DCC-XSD files. It creates a simple terminal UI to cache new "
                        "files, show the current cache or clean the cache.");
    parser.add_positional("version",
                          "Specific DCC version to work over. If not specified, the tool will operate over all "
                          "cached versions. Any specified version should follow the structure 'X.Y.Z'.",
                          Presence::optional);
    parser.add_option({"--uri"}, "Link to where the released 'dcc.xsd' is stored. If not provided, this link is set to '" +
                                     settings::dcc_release_url_template() + "'.");
    parser.add_flag({"-s", "--show"}, "Displays a list of all cached DCC versions.");
    parser.add_flag({"-c", "--clean"}, "Removes all cached files and the version folder.");
    parser.add_flag({"-a", "--add"}, "Adds new files to the cached for non-cached DCC versions.");
    parser.add_flag({"-U", "--update"},
                    "Updates all cached files of already cached versions with the released online files.");
    return parser;
}

// "V3.3.0" and "vv3.3.0" name the release "3.3.0".
std::optional<std::string> normalised_version(const std::optional<std::string>& given) {
    if (!given) return std::nullopt;
    std::string version = lower_case(*given);
    // The position of the first character other than "v" is also the number of characters to drop:
    // 2 for "vv3.3.0", 0 for "3.3.0".
    version.erase(0, version.find_first_not_of('v'));
    return version;
}

// Lists one level only, in whatever order the file system gives: the entries of the release's
// folder, or of the folder above the releases when no version is given.
void show(const std::optional<std::string>& version, std::ostream& out) {
    for (const auto& entry : fs::directory_iterator(get_cache_folder_path(version)))
        out << entry.path().string() << '\n';
}

// The cache reports every file it removes on `out`.
void clean(const std::optional<std::string>& version, std::ostream& out) {
    const fs::path folder = get_cache_folder_path(version);
    // Held to the end of the function, so it covers the purges and the removal of grammars.
    const CacheLock lock;
    // The names are gathered before the first purge, so that no folder is being iterated while its
    // entries disappear.
    std::vector<std::string> releases;
    if (version)
        releases.push_back(*version);
    else
        for (const auto& entry : fs::directory_iterator(folder)) releases.push_back(entry.path().filename().string());
    for (const auto& release : releases) {
        CacheManager(release).purge(out, true, true);
        out << '\n';
    }
    // Kept grammars that could never be loaded go too, silently.
    xsd::remove_untrusted_grammars(version);
}

// An empty folder counts as not cached, so a release whose folder holds nothing can still be
// added. The directory test comes first because is_empty throws on a missing path.
bool is_cached(const std::string& version) {
    const fs::path folder = get_cache_folder_path(version, true);
    return fs::is_directory(folder) && !fs::is_empty(folder);
}

void add_or_update(const std::optional<std::string>& version, const ParsedArguments& args, bool update,
                   Streams streams) {
    if (!version) throw ValueError("The version must be specified for 'add' and 'update' actions.");
    // The release is looked up only when the caller names no source of their own, and before the
    // lock is taken.
    if (!args.given("uri")) check_schema_online_file(*version);
    // Two processes adding the same release: the second one waits here and
    // then finds it cached.
    const CacheLock lock;
    // Must be read under the lock: an answer from before it could be outdated by another process.
    // The two tests below then make add refuse a cached release and update refuse an absent one.
    const bool cached = is_cached(*version);
    if (!update && cached) throw ValueError("Version " + *version + " was already cached.");
    if (update && !cached) throw ValueError("Version " + *version + " is not cached and cannot be updated.");
    CacheManager manager(*version);
    // Without a link the release's own URL is used.
    const std::string uri = args.value("uri");
    report_added(manager.cache_xsd_file(uri.empty() ? settings::dcc_release_url(*version) : uri, update), streams.out,
                 streams.err);
}

}  // namespace

int cache_files(const Arguments& arguments, Streams streams) {
    const ParseResult parsed = cache_parser().parse(arguments, streams.out, streams.err);
    // Parsing may already have ended the run; its exit status is then passed on and no action
    // starts.
    if (!parsed) return parsed.exit_status;
    const bool show_asked = parsed->given("show"), clean_asked = parsed->given("clean");
    const bool add_asked = parsed->given("add"), update_asked = parsed->given("update");
    // Each flag adds 0 or 1, so "-s -c" gives 2 and is refused.
    const int actions = show_asked + clean_asked + add_asked + update_asked;
    if (actions == 0) throw ValueError("No action was specified. Write `dcc-cache -h` to see the help.");
    if (actions > 1)
        throw ValueError("Multiple actions were specified, but only one action at a time can be invoked.");

    const std::optional<std::string> version = normalised_version(parsed->get("version"));
    if (show_asked)
        show(version, streams.out);
    else if (clean_asked)
        clean(version, streams.out);
    else
        add_or_update(version, *parsed, update_asked, streams);
    return 0;
}

}  // namespace calyra::cli
