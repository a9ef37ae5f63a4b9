#include "render/embedded_files.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "support/atomic_file.h"

namespace calyra::render {

namespace {

constexpr std::size_t MAX_NAME_BYTES = 120;
// A longer ending after the last dot is no extension a program goes by.
constexpr std::size_t MAX_EXTENSION_BYTES = 16;

std::array<int, 256> base64_values() {
    std::array<int, 256> values;
    values.fill(-1);
    const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) values[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
    return values;
}

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Characters a name keeps as they are: letters, digits and a few marks
// every file system takes; any byte of a multi-byte UTF-8 character too,
// the directional formatting characters excepted.
bool is_plain_ascii(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_' || c == '+' || c == ' ' || c == ',' || c == '(' || c == ')';
}

// The length of the UTF-8 character at `at`, and whether a name may hold it.
std::size_t character_at(std::string_view text, std::size_t at, bool& allowed) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    length = std::min(length, text.size() - at);
    if (length == 1) {
        allowed = is_plain_ascii(text[at]);
    } else {
        const std::string_view character = text.substr(at, length);
        const bool c1_control = lead == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0;
        // U+200E/F, U+202A to U+202E, U+2066 to U+2069: they reorder what a name shows.
        const bool directional = character.size() == 3 && lead == 0xE2 &&
                                 ((character[1] == '\x80' && (character[2] == '\x8E' || character[2] == '\x8F' ||
                                                              (character[2] >= '\xAA' && character[2] <= '\xAE'))) ||
                                  (character[1] == '\x81' && character[2] >= '\xA6' && character[2] <= '\xA9'));
        const bool well_formed = std::all_of(character.begin() + 1, character.end(), [](char c) {
            return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
        });
        allowed = well_formed && length > 1 && !c1_control && !directional && lead >= 0xC2 && lead <= 0xF4;
    }
    return length;
}

std::string numbered(const std::string& name, int number) {
    const std::size_t dot = name.rfind('.');
    const std::string suffix = "-" + std::to_string(number);
    if (dot == std::string::npos || dot == 0) return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

// A name cut to MAX_NAME_BYTES at the end of its stem, so that it keeps its
// extension and with it the program that opens it; never inside a UTF-8
// character.
std::string shortened(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    const bool has_extension = dot != std::string::npos && dot > 0 && name.size() - dot <= MAX_EXTENSION_BYTES;
    const std::string extension = has_extension ? name.substr(dot) : "";
    std::size_t keep = MAX_NAME_BYTES - extension.size();
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    return name.substr(0, keep) + extension;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
    static const std::array<int, 256> values = base64_values();
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    unsigned buffer = 0;
    int bits = 0, padding = 0;
    std::size_t characters = 0;
    for (char c : text) {
        if (is_xml_space(c)) continue;
        ++characters;
        if (c == '=') {
            if (++padding > 2) return std::nullopt;
            continue;
        }
        const int value = values[static_cast<unsigned char>(c)];
        if (value < 0 || padding > 0) return std::nullopt;
        buffer = (buffer << 6) | static_cast<unsigned>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    if (characters % 4 != 0) return std::nullopt;
    return bytes;
}

std::string safe_file_name(std::string_view file_name) {
    const std::size_t slash = file_name.find_last_of("/\\");
    if (slash != std::string_view::npos) file_name.remove_prefix(slash + 1);

    std::string name;
    for (std::size_t at = 0; at < file_name.size();) {
        bool allowed = false;
        const std::size_t length = character_at(file_name, at, allowed);
        if (allowed)
            name.append(file_name.substr(at, length));
        else
            name += '_';
        at += length;
    }
    const std::size_t first = name.find_first_not_of(".- ");
    name = first == std::string::npos ? "" : name.substr(first);
    if (name.size() > MAX_NAME_BYTES) name = shortened(name);
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
    return name.empty() ? "file" : name;
}

std::vector<ExtractedFile> extract_files(const std::vector<EmbeddedFile>& files, const std::filesystem::path& folder) {
    std::vector<ExtractedFile> report;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::set<std::string> taken;
    std::map<std::string, int> next_number;  // per safe name, so that many files of one name stay linear
    for (const auto& file : files) {
        ExtractedFile& done = report.emplace_back();
        done.source_name = file.file_name;
        const std::string base = safe_file_name(file.file_name);
        std::string name = base;
        int& number = next_number.try_emplace(base, 2).first->second;
        while (taken.count(name)) name = numbered(base, number++);
        taken.insert(name);
        done.path = folder / name;
        if (!file.content) {
            done.failure = "its content is not base64";
            continue;
        }
        if (error) {
            done.failure = "the folder cannot be made: " + error.message();
            continue;
        }
        try {
            write_file_atomically(done.path, *file.content);
        } catch (const std::exception& failure) {
            done.failure = failure.what();
        }
    }
    return report;
}

}  // namespace calyra::render
