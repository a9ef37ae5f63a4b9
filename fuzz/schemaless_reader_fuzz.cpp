// libFuzzer target: the schema-less reader must turn any bytes into a keyed
// tree or a ValueError, never a crash, a hang or unbounded memory.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "calyra/errors.h"
#include "xml/schemaless_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        (void)calyra::xml::read_schemaless(text);
    } catch (const calyra::Error&) {
        // Refusing text that is not well-formed or too deep is the reader's job.
    }
    return 0;
}
