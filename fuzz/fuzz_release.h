#pragma once

// The release schema the document-level fuzz targets work against. It comes
// from the schema cache, which the fuzz script lays out offline
// ($XDG_CACHE_HOME, release $CALYRA_FUZZ_RELEASE, default 3.1.1).

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "calyra/dcc_schema.h"

namespace calyra::fuzzing {

inline std::string fuzz_release() {
    const char* version = std::getenv("CALYRA_FUZZ_RELEASE");
    return version ? version : "3.1.1";
}

// A document that names schema locations adds them to its schema for good,
// so such a document gets a schema of its own; all others share one, which
// keeps every input's outcome independent of the inputs before it.
inline DccSchema& schema_for(const DccSourceContent& source, std::unique_ptr<DccSchema>& own) {
    static DccSchema shared(fuzz_release());
    if (source.is_subschema() || source.get_schema_locations().empty()) return shared;
    own = std::make_unique<DccSchema>(fuzz_release());
    return *own;
}

// The fuzzed bytes as the document text. Bytes without a '<' could name a
// file, which the source would then read instead; they hold no document
// anyway.
inline std::optional<DccSourceContent> document_text(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find('<') == std::string::npos) return std::nullopt;
    return DccSourceContent(text);
}

}  // namespace calyra::fuzzing
