/*
 * Brings the bytes of an XML file to UTF-8, or throws a ValueError that carries the file's name.
 * utf8_document looks for the signs of UTF-16 first, since a declaration can be found byte by byte
 * only in ASCII-compatible text, then goes by the declared encoding, with UTF-8 as the default.
 * UTF-8 input is checked and returned unchanged; other input goes through iconv by way of
 * Converter, after which declare_utf8 edits the declaration to match.
 */
#include "xml/text_encoding.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>

#include "calyra/errors.h"
#include "support/text.h"
#include "support/utf8.h"

namespace calyra::xml {
namespace {

bool is_utf8_name(std::string_view name) {
    const std::string canonical = lower_case(name);
    return canonical == "utf-8" || canonical == "utf8";
}

// An encoding name as XML allows it: [A-Za-z] ([A-Za-z0-9._] | '-')*.
bool is_encoding_name(std::string_view name) {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (name.empty() || !letter(name.front())) return false;
    // A name with "/" is refused, which keeps iconv suffixes such as //TRANSLIT, which alter how
    // characters are converted, from reaching iconv_open through a declaration.
    return std::all_of(name.begin(), name.end(), [&](char c) {
        return letter(c) || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    });
}

// Where the value of the XML declaration's encoding attribute lies in an
// ASCII-compatible text; absent when there is no such declaration.
struct DeclaredEncoding {
    std::size_t start = 0;
    std::size_t length = 0;
};

// Offsets count from the start of the text, a byte-order mark included, so callers can use them on
// the text directly. In <?xml version="1.0" encoding="latin1"?> the word encoding begins at 20,
// the opening quote is at 29, and the result is start 30, length 6.
std::optional<DeclaredEncoding> declared_encoding(std::string_view text) {
    const std::size_t offset = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    if (!text.substr(offset).starts_with("<?xml")) return std::nullopt;
    const std::size_t end = text.find("?>", offset);
    if (end == std::string_view::npos) return std::nullopt;
    // Ends the view at "?>" so that the searches below cannot run on into the document's content.
    const std::string_view declaration = text.substr(0, end);
    std::size_t at = declaration.find("encoding", offset);
    if (at == std::string_view::npos) return std::nullopt;
    at += 8;
    auto skip_space = [&] {
        while (at < declaration.size() && std::string_view(" \t\r\n").find(declaration[at]) != std::string_view::npos)
            ++at;
    };
    skip_space();
    if (at >= declaration.size() || declaration[at] != '=') return std::nullopt;
    ++at;
    skip_space();
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) return std::nullopt;
    const std::size_t close = declaration.find(declaration[at], at + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return DeclaredEncoding{at + 1, close - at - 1};
}

// The declaration now names UTF-8. Where the old name is at least as long,
// spaces after the closing quote keep every later column in place.
void declare_utf8(std::string& text) {
    const auto declared = declared_encoding(text);
    if (!declared) return;
    constexpr std::string_view utf8 = "UTF-8";
    // For ISO-8859-1, the ten characters and the closing quote, 11 in all, become UTF-8, the quote
    // and five spaces, again 11. The spaces go after the quote because inside it they would be
    // part of the name.
    if (declared->length >= utf8.size()) {
        std::string replacement(utf8);
        replacement += text[declared->start + declared->length];  // the closing quote
        replacement.append(declared->length - utf8.size(), ' ');
        text.replace(declared->start, declared->length + 1, replacement);
    } else {
        text.replace(declared->start, declared->length, utf8);
    }
}

// Owns one iconv descriptor and closes it once; a copy would close it a second time, so copying is
// ruled out. Check ok() before calling convert.
class Converter {
public:
    explicit Converter(const char* from) : handle_(iconv_open("UTF-8", from)) {}
    ~Converter() {
        if (ok()) iconv_close(handle_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

    // The UTF-8 text of `bytes`; on bytes the encoding does not allow, the
    // offset of the first of them in `bad_offset`.
    std::optional<std::string> convert(std::string_view bytes, std::size_t& bad_offset) {
        // A first guess that the loop doubles when it proves too small: 100 bytes get 166, and if
        // each becomes two bytes, the buffer grows to 332. The added 16 keeps the size above zero
        // for empty input, where doubling would have no effect.
        std::string out(bytes.size() + bytes.size() / 2 + 16, '\0');
        char* in = const_cast<char*>(bytes.data());
        std::size_t in_left = bytes.size();
        std::size_t written = 0;
        while (true) {
            // Worked out anew in each round, since resizing may move the buffer; what was written
            // so far is kept and continued.
            char* to = out.data() + written;
            std::size_t out_left = out.size() - written;
            const std::size_t result = iconv(handle_, in_left ? &in : nullptr, &in_left, &to, &out_left);
            written = out.size() - out_left;
            if (result != static_cast<std::size_t>(-1) && in_left == 0) break;
            if (result == static_cast<std::size_t>(-1) && errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            // iconv stops in front of the sequence it cannot convert, be it invalid or cut off by
            // the end of the input. With 10 bytes given and 3 left, the offset is 7.
            bad_offset = bytes.size() - in_left;
            return std::nullopt;
        }
        out.resize(written);
        return out;
    }

private:
    iconv_t handle_;
};

std::string transcoded(std::string_view bytes, const std::string& encoding, const std::string& name) {
    Converter converter(encoding.c_str());
    if (!converter.ok())
        throw ValueError("The file '" + name + "' cannot be read: encoding '" + encoding + "' is not supported.");
    std::size_t bad = 0;
    auto text = converter.convert(bytes, bad);
    if (!text)
        throw ValueError("The file '" + name + "' is not valid " + encoding + " text (invalid byte at offset " +
                         std::to_string(bad) + ").");
    return std::move(*text);
}

void check_utf8(std::string_view text, const std::string& name) {
    if (auto bad = utf8::find_invalid(text); bad != std::string_view::npos)
        throw ValueError("The file '" + name + "' is not valid UTF-8 text (invalid byte at offset " +
                         std::to_string(bad) + ").");
}

// UTF-16 by its byte-order mark, or by "<?" written in it (XML 1.0 F.1).
std::optional<std::string> utf16_kind(std::string_view bytes, std::size_t& mark) {
    mark = 0;
    // The comma operator sets the number of bytes to skip and then yields the name. Without a
    // byte-order mark the count stays 0, as the "<?" belongs to the text.
    if (bytes.starts_with("\xFF\xFE")) return mark = 2, "UTF-16LE";
    if (bytes.starts_with("\xFE\xFF")) return mark = 2, "UTF-16BE";
    // The length is given because the literal holds null characters, at the first of which it
    // would otherwise end.
    if (bytes.starts_with(std::string_view("<\0?\0", 4))) return "UTF-16LE";
    if (bytes.starts_with(std::string_view("\0<\0?", 4))) return "UTF-16BE";
    return std::nullopt;
}

}  // namespace

std::string utf8_document(std::string bytes, const std::string& name) {
    std::size_t mark = 0;
    if (auto utf16 = utf16_kind(bytes, mark)) {
        std::string text = transcoded(std::string_view(bytes).substr(mark), *utf16, name);
        declare_utf8(text);
        return text;
    }
    const auto declared = declared_encoding(bytes);
    // An empty declared value does not fall back to UTF-8: it stays an empty name, which
    // is_encoding_name refuses below.
    const std::string encoding = declared ? bytes.substr(declared->start, declared->length) : "UTF-8";
    if (is_utf8_name(encoding)) {
        check_utf8(bytes, name);
        return bytes;
    }
    const std::string canonical = lower_case(encoding);
    // Text truly in UTF-16 that starts with a mark or "<?" has returned above. This test must come
    // before the next one, whose "ucs" prefix would also match ucs-2 and give the more general
    // message.
    if (canonical.starts_with("utf-16") || canonical == "ucs-2")
        throw ValueError("The file '" + name + "' declares the encoding '" + encoding +
                         "', but it is not written in it (it has no byte-order mark).");
    if (!is_encoding_name(encoding) || canonical.starts_with("utf-32") || canonical.starts_with("ucs"))
        throw ValueError("The file '" + name + "' cannot be read: encoding '" + encoding + "' is not supported.");
    std::string text = transcoded(bytes, encoding, name);
    // Only an encoding that writes "<?xml" as ASCII does could have been
    // declared by this declaration.
    if (!text.starts_with("<?xml"))
        throw ValueError("The file '" + name + "' cannot be read: encoding '" + encoding + "' is not supported.");
    declare_utf8(text);
    return text;
}

}  // namespace calyra::xml
