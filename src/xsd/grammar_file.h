#pragma once

// Internal to src/xsd: the file format of kept grammars and how such a file
// is read. A kept grammar file is only ever loaded when it is authenticated
// as one this user's Calyra wrote: a MAC (keyed BLAKE2b-256) under a
// per-user key (grammar_key.h) covers the whole file, its header included.
//
//   calyra-grammars 3
//   mac <MAC of everything but this line, hex>
//   release <release>
//   build <Xerces version, serialisation level and build recipe; Calyra version>
//   name <the hash the file's name is made of>
//   <n>                         (at least one schema document)
//   <content hash> <path>       (n lines)
//   <payload size>
//   <payload: the serialised grammars>

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calyra::xsd::detail {

using GrammarKey = std::array<unsigned char, 32>;

// The largest grammar file read or written. The grammars of a DCC release,
// compiled without annotations, take a few hundred KB; a release's schemas
// are bounded too, so a file far beyond this is none Calyra wrote: it is
// not read at all (a link to /dev/zero, a file grown by accident).
constexpr std::size_t MAX_GRAMMAR_FILE_BYTES = 32u << 20;

struct GrammarSource {
    std::string path;
    std::string content_hash;
};

// What a grammar file stands for; all of it is covered by the MAC.
struct GrammarHeader {
    std::string release;
    std::string build;
    std::string name;
    std::vector<GrammarSource> sources;
};

struct GrammarFile {
    GrammarHeader header;
    std::string_view payload;  // into the text given
};

// A hash of `bytes` as 32 hexadecimal digits (XXH3-128; not a secret).
std::string content_hash(std::string_view bytes);

// This build's Xerces version, grammar serialisation level and build
// recipe, and the Calyra version.
std::string grammar_build_identity();

std::string compose_grammar_file(const GrammarHeader& header, std::string_view payload, const GrammarKey& key);

// The file's parts when `text` is a whole grammar file whose MAC holds
// under `key` and whose header lists at least one schema document; absent
// for anything else.
std::optional<GrammarFile> authenticated_grammar_file(std::string_view text, const GrammarKey& key);

// The content of `path` when it is a regular file of at most `max_bytes`;
// absent for anything else. Opening never blocks (a FIFO is refused, not
// waited on) and, unless `follow_links`, a symbolic link is refused too.
std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes,
                                             bool follow_links);

}  // namespace calyra::xsd::detail
