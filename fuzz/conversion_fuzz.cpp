// libFuzzer target: a document that converts to the JSON form must convert
// back (fragments only decode), and the XML written must decode to the same tree again.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_release.h"
#include "support/diagnostics.h"
#include "calyra/errors.h"
#include "support/json_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    calyra::diagnostics::Capture capture;
    nlohmann::ordered_json tree;
    std::unique_ptr<calyra::DccSchema> own;
    calyra::DccSchema* schema = nullptr;
    try {
        auto source = calyra::fuzzing::document_text(data, size);
        if (!source) return 0;
        schema = &calyra::fuzzing::schema_for(*source, own);
        tree = schema->to_dict(*source);
        // A fragment's way back needs its element name; whole documents
        // carry everything the round trip needs.
        if (source->is_subschema()) return 0;
    } catch (const calyra::Error&) {
        return 0;  // not a document of this release
    }
    std::string xml;
    try {
        xml = schema->to_xml_string(tree);
    } catch (const calyra::Error&) {
        return 0;  // a tree whose document the schema rejects may be refused
    }
    const auto again = schema->to_dict(calyra::DccSourceContent(xml));
    if (calyra::write_json(again) != calyra::write_json(tree)) __builtin_trap();
    return 0;
}
