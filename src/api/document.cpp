/*
 * Makes documents from a file or from bytes and answers questions about them from the parsed
 * source. The source is shared and const, so copies of a Document can use one parse.
 */
#include "calyra/document.h"

#include <cerrno>
#include <cstring>

#include "calyra/dcc_source_content.h"
#include "calyra/errors.h"
#include "support/read_file.h"

namespace calyra {

Document::Document(std::shared_ptr<const DccSourceContent> source, std::string name)
    : source_(std::move(source)), name_(std::move(name)) {}

Document Document::open(const std::filesystem::path& path) {
    // Cleared so that the message gives no reason left over from an earlier call; if errno is
    // still 0 after the failure, the message names none.
    errno = 0;
    std::optional<std::string> text = read_file(path.string());
    if (!text)
        throw RuntimeError("The file \"" + path.string() + "\" cannot be read" +
                         (errno ? std::string(": ") + std::strerror(errno) : std::string()) + ".");
    return Document(std::make_shared<const DccSourceContent>(DccSourceContent::from_text(std::move(*text), path.string())),
                    path.string());
}

Document Document::from_bytes(std::string bytes, std::string name) {
    // A statement of its own, so that name is read before the next line moves it away.
    auto source = std::make_shared<const DccSourceContent>(DccSourceContent::from_text(std::move(bytes), name));
    return Document(std::move(source), std::move(name));
}

std::string_view Document::text() const { return source_->content(); }

std::optional<std::string> Document::release() const { return source_->release(); }

std::string Document::why_no_release() const { return source_->why_no_release(); }

bool Document::is_fragment() const { return source_->is_fragment(); }

}  // namespace calyra
