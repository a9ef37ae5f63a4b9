// libFuzzer target: validating any bytes against a real release, by schema
// and by content, gives findings or a clean failure, never a crash, a hang
// or unbounded memory.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "calyra/content_validation.h"
#include "fuzz_release.h"
#include "support/diagnostics.h"
#include "calyra/errors.h"
#include "xml/text_encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    calyra::diagnostics::Capture capture;
    try {
        // Bytes in any encoding a declaration may name become UTF-8 or a
        // message, in time linear in their size.
        (void)calyra::xml::utf8_document(std::string(reinterpret_cast<const char*>(data), size), "fuzz");
    } catch (const calyra::Error&) {
    }
    try {
        auto source = calyra::fuzzing::document_text(data, size);
        if (!source) return 0;
        std::unique_ptr<calyra::DccSchema> own;
        try {
            (void)calyra::fuzzing::schema_for(*source, own).validate_dcc(*source);
        } catch (const calyra::Error&) {
        }
        (void)calyra::validate_dcc_content(*source);
    } catch (const calyra::Error&) {
        // Text that is not well-formed, or a schema it names that cannot be
        // used, is refused with a message: that is the expected outcome.
    }
    return 0;
}
