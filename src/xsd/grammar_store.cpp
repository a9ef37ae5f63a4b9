/*
 * Finds the grammar folders and clears out files that should not stay. Both ways of cleaning share
 * tidy_grammar_folder(), which walks one folder and asks a callback about each regular grammar
 * file. remove_untrusted_grammars() supplies a callback that checks the MAC, while
 * GrammarCache::store() supplies one that discards everything but the file it has just written.
 */
#include "xsd/grammar_store.h"

#include <sys/stat.h>

#include <chrono>
#include <regex>
#include <system_error>

#include "support/user_cache.h"
#include "xsd/grammar_file.h"
#include "xsd/grammar_key.h"
#include "xsd/grammar_store_folder.h"

namespace calyra::xsd {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view GRAMMAR_CACHE_NAME = "Calyra-grammars";

// A run that dies while writing a grammar file, where files cannot be
// written unnamed, leaves it under ".<name>.<16 hex digits>"; one older
// than this is no live run's (writing one takes milliseconds).
constexpr auto DEAD_TEMPORARY_AGE = std::chrono::minutes(10);

bool is_dead_temporary(const fs::directory_entry& entry) {
    static const std::regex pattern(R"(\.[0-9a-f]{32}\.grammar\.[0-9a-f]{16})");
    if (!std::regex_match(entry.path().filename().string(), pattern)) return false;
    std::error_code error;
    auto written = fs::last_write_time(entry.path(), error);
    // An unreadable time counts as not dead, so in doubt the file stays.
    return !error && fs::file_time_type::clock::now() - written > DEAD_TEMPORARY_AGE;
}

bool is_authentic(const fs::path& file, const std::optional<detail::GrammarKey>& key) {
    // Without a key nothing can be authenticated, so every grammar file is discarded.
    if (!key) return false;
    auto text = detail::read_regular_file(file, detail::MAX_GRAMMAR_FILE_BYTES, false);
    return text && detail::authenticated_grammar_file(*text, *key);
}

}  // namespace

fs::path grammar_store_root() { return user_cache_dir(GRAMMAR_CACHE_NAME); }

void remove_untrusted_grammars(const std::optional<std::string>& release) {
    std::error_code error;
    fs::path root;
    try {
        root = grammar_store_root();
    } catch (const std::exception&) {
        return;
    }
    // This makes a key when there is none; files written under an earlier key then fail the check
    // and go.
    const std::optional<detail::GrammarKey> key = detail::user_grammar_key();
    std::vector<fs::path> folders;
    if (release)
        folders.push_back(root / *release);
    else
        for (const auto& entry : fs::directory_iterator(root, error))
            if (entry.is_directory(error) && !entry.is_symlink(error)) folders.push_back(entry.path());
    // The empty `keep` equals no entry, so no file is exempt from the check.
    for (const fs::path& folder : folders)
        detail::tidy_grammar_folder(folder, {}, [&](const fs::path& file) { return !is_authentic(file, key); });
}

namespace detail {

void tidy_grammar_folder(const fs::path& folder, const fs::path& keep,
                         const std::function<bool(const fs::path&)>& discard) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const fs::path& file = entry.path();
        // Paths are compared as spelled, so `keep` must be built on the same `folder` path.
        if (file == keep) continue;
        if (is_dead_temporary(entry)) {
            fs::remove(file, error);
            continue;
        }
        if (file.extension() != GRAMMAR_EXTENSION || file.filename().string().starts_with('.')) continue;
        struct stat status {};
        // lstat() looks at a link itself, so the link is removed and its target is left alone.
        // Anything not regular goes without `discard` being asked.
        if (::lstat(file.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) continue;
        if (!S_ISREG(status.st_mode) || discard(file)) fs::remove(file, error);
    }
}

}  // namespace detail

}  // namespace calyra::xsd
