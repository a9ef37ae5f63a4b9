/*
 * Turns grammars and their header into the text of a kept file and back, and reads files under a
 * size bound. Composing builds everything below the MAC line first, computes the MAC over the
 * format line and that rest, then puts the MAC line between them. Reading runs the other way and
 * parses the header only once the MAC has matched. The payload it returns is a view, so the text
 * passed in must outlive the result.
 */
#include "xsd/grammar_file.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <xercesc/util/XercesVersion.hpp>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cerrno>
#include <charconv>
#include <cstdio>

#ifndef CALYRA_VERSION
#error "CALYRA_VERSION must name the release being built"
#endif
#ifndef CALYRA_XERCES_RECIPE
#error "CALYRA_XERCES_RECIPE must name the Xerces build recipe"
#endif

namespace calyra::xsd::detail {

namespace {

constexpr std::string_view FORMAT_LINE = "calyra-grammars 3\n";
constexpr std::string_view MAC_FIELD = "mac ";
constexpr std::size_t MAC_BYTES = 32;
constexpr std::size_t MAC_HEX_SIZE = 2 * MAC_BYTES;

std::string hex(const unsigned char* bytes, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        // High half first: the byte 0x3a becomes "3a".
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// The MAC of a file: over its format line and everything after its MAC
// line. Keyed BLAKE2b needs no set-up beyond libsodium's own, which is a
// few CPU feature tests: a run that loads kept grammars pays for hashing
// the file and nothing else.
std::string file_mac(std::string_view format_line, std::string_view rest, const GrammarKey& key) {
    // Init is given the whole array as the key, so a change of the key type's size stops the build
    // here.
    static_assert(std::tuple_size_v<GrammarKey> == crypto_generichash_KEYBYTES);
    unsigned char mac[MAC_BYTES];
    crypto_generichash_state state;
    // sodium_init() returns 1 when the library is already set up, so only a negative result is a
    // failure. The chain stops at the first step that fails.
    const bool done =
        sodium_init() >= 0 && crypto_generichash_init(&state, key.data(), key.size(), sizeof mac) == 0 &&
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(format_line.data()),
                                  format_line.size()) == 0 &&
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(rest.data()), rest.size()) == 0 &&
        crypto_generichash_final(&state, mac, sizeof mac) == 0;
    // An empty string marks failure. It can never pass for a MAC, because
    // authenticated_grammar_file() demands 64 digits on both sides.
    return done ? hex(mac, sizeof mac) : std::string();
}

// Takes one line (without its '\n') off the front of `text`.
std::optional<std::string_view> take_line(std::string_view& text) {
    auto end = text.find('\n');
    // Without a '\n' the text stays as it was: a last line that was cut off does not count as a
    // line.
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    return line;
}

// The value of a "<field> <value>" line.
std::optional<std::string_view> take_field(std::string_view& text, std::string_view field) {
    auto line = take_line(text);
    // The size test comes before the index it protects. For the field "name", "name x" gives "x",
    // while "names x" is refused at the 's'. The line is consumed either way.
    if (!line || !line->starts_with(field) || line->size() <= field.size() || (*line)[field.size()] != ' ')
        return std::nullopt;
    return line->substr(field.size() + 1);
}

std::optional<std::size_t> number(std::string_view text) {
    std::size_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits: "12x" stops early, "-1" does not start, and a value too large
    // for size_t sets the error.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<GrammarFile> parse_header(std::string_view text) {
    GrammarFile file;
    // Each call moves `text` on by one line, so these calls must keep the order in which
    // compose_grammar_file() writes the lines.
    auto release = take_field(text, "release");
    auto build = take_field(text, "build");
    auto name = take_field(text, "name");
    auto count_line = take_line(text);
    if (!release || !build || !name || !count_line) return std::nullopt;
    // An unreadable count becomes 0 and is refused together with a real 0.
    const std::size_t count = number(*count_line).value_or(0);
    // Each source takes a line: a count beyond the text is none we wrote.
    if (count == 0 || count > text.size()) return std::nullopt;
    file.header = {std::string(*release), std::string(*build), std::string(*name), {}};
    for (std::size_t i = 0; i < count; ++i) {
        auto line = take_line(text);
        auto space = line ? line->find(' ') : std::string_view::npos;
        if (space == std::string_view::npos) return std::nullopt;
        // The split is at the first space, so a path may hold spaces: "ab12 /x/my file.xsd" gives
        // the hash "ab12" and the path "/x/my file.xsd".
        file.header.sources.push_back({std::string(line->substr(space + 1)), std::string(line->substr(0, space))});
    }
    auto size_line = take_line(text);
    auto size = size_line ? number(*size_line) : std::nullopt;
    // What is left now is the payload, which may itself contain '\n'. Its length must match
    // exactly, so missing and surplus bytes are both refused.
    if (!size || *size != text.size()) return std::nullopt;
    file.payload = text;
    return file;
}

// Closes the file on every return path of read_regular_file(). It cannot be copied, since two
// owners would close the same descriptor twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::string content_hash(std::string_view bytes) {
    XXH128_hash_t hash = XXH3_128bits(bytes.data(), bytes.size());
    char text[33];
    // Both halves are padded to 16 digits, so the length is fixed: 32 digits and the closing NUL
    // fill the 33 characters.
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(hash.high64),
                  static_cast<unsigned long long>(hash.low64));
    return text;
}

std::string grammar_build_identity() {
    // This becomes both a header line and part of the file's name, so a change of any part leaves
    // files of the earlier build unmatched.
    return "xerces " XERCES_FULLVERSIONDOT " level " + std::to_string(XERCES_GRAMMAR_SERIALIZATION_LEVEL) +
           " recipe " CALYRA_XERCES_RECIPE " calyra " CALYRA_VERSION;
}

std::string compose_grammar_file(const GrammarHeader& header, std::string_view payload, const GrammarKey& key) {
    // parse_header() reads these lines back in the same order. Values are written unescaped, so
    // none may contain '\n'; GrammarCache::store() turns away source paths that do.
    std::string rest = "release " + header.release + "\nbuild " + header.build + "\nname " + header.name + "\n";
    rest += std::to_string(header.sources.size()) + "\n";
    for (const GrammarSource& source : header.sources) rest += source.content_hash + " " + source.path + "\n";
    rest += std::to_string(payload.size()) + "\n";
    rest += payload;
    std::string text(FORMAT_LINE);
    text += std::string(MAC_FIELD) + file_mac(FORMAT_LINE, rest, key) + "\n";
    return text + rest;
}

std::optional<GrammarFile> authenticated_grammar_file(std::string_view text, const GrammarKey& key) {
    if (!text.starts_with(FORMAT_LINE)) return std::nullopt;
    std::string_view rest = text.substr(FORMAT_LINE.size());
    auto mac = take_field(rest, "mac");
    if (!mac || mac->size() != MAC_HEX_SIZE) return std::nullopt;
    // take_field() has removed the MAC line from `rest`, which leaves exactly the bytes that were
    // hashed when composing.
    std::string expected = file_mac(FORMAT_LINE, rest, key);
    // The size test must come first, as the comparison reads 64 bytes from both sides.
    // sodium_memcmp() takes the same time wherever the first difference lies.
    if (expected.size() != MAC_HEX_SIZE || sodium_memcmp(expected.data(), mac->data(), MAC_HEX_SIZE) != 0)
        return std::nullopt;
    return parse_header(rest);
}

std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes,
                                             bool follow_links) {
    // O_NONBLOCK lets the open of a FIFO return at once, so that fstat() can refuse it. Checking
    // the open descriptor rather than the path ensures that the file examined is the file read.
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (!follow_links) flags |= O_NOFOLLOW;
    Descriptor file(::open(path.c_str(), flags));
    struct stat status {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uintmax_t>(status.st_size) > max_bytes)
        return std::nullopt;
    // One byte more than measured shows a file that grew meanwhile.
    std::string bytes(static_cast<std::size_t>(status.st_size) + 1, '\0');
    std::size_t have = 0;
    // A read may deliver less than asked, so this goes on until the buffer is full, the file ends
    // or an error occurs.
    while (have < bytes.size()) {
        const ssize_t count = ::read(file.get(), bytes.data() + have, bytes.size() - have);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        have += static_cast<std::size_t>(count);
    }
    // For a file measured at 100 bytes, 101 means that it grew and 99 that it shrank or a read
    // failed.
    if (have != static_cast<std::size_t>(status.st_size)) return std::nullopt;
    bytes.resize(have);
    return bytes;
}

}  // namespace calyra::xsd::detail
