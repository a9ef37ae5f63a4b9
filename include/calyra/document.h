#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "calyra/export.h"

namespace calyra {

class DccSourceContent;

// A certificate's text, read once and decoded to UTF-8, with what its root
// element says about it. Copies share the text; a Document is never
// changed, so any number of threads may read one at once.
class CALYRA_API Document {
public:
    // Reads the file at `path`. Throws RuntimeError when it cannot be read,
    // ValueError when it is not text in an encoding its declaration names
    // or is beyond the input bound.
    static Document open(const std::filesystem::path& path);
    // Takes `bytes` as the text of a certificate called `name` (shown in
    // findings; may be empty). Throws ValueError as open() does.
    static Document from_bytes(std::string bytes, std::string name = "");

    // The path it was opened from, or the name it was given.
    const std::string& name() const { return name_; }
    // Its text, in UTF-8.
    std::string_view text() const;
    // The release its root names by its schemaVersion attribute; absent
    // when it names none (why_no_release() says why).
    std::optional<std::string> release() const;
    std::string why_no_release() const;
    // True unless its root is a digitalCalibrationCertificate element.
    bool is_fragment() const;

    // The text as the layers below the API read it.
    const DccSourceContent& source() const { return *source_; }

private:
    Document(std::shared_ptr<const DccSourceContent> source, std::string name);

    std::shared_ptr<const DccSourceContent> source_;
    std::string name_;
};

}  // namespace calyra
