// libFuzzer target: any bytes either read as JSON or fail with ValueError;
// whatever reads must write and read back to the same tree.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "calyra/errors.h"
#include "support/json_reader.h"
#include "support/json_writer.h"

namespace {

// NaN never equals itself, so trees holding it are compared by their text.
bool same_tree(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b) {
    return calyra::write_json(a) == calyra::write_json(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    nlohmann::ordered_json tree;
    try {
        tree = calyra::read_json(text);
    } catch (const calyra::Error&) {
        return 0;
    }
    const std::string written = calyra::write_json(tree);
    if (!same_tree(calyra::read_json(written), tree)) __builtin_trap();
    return 0;
}
