// libFuzzer target: verifying any bytes gives a result per signature or a
// calyra Error, never a crash, a hang or unbounded memory, and never a
// valid signature (there are no trust anchors).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "signature/verification.h"
#include "calyra/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        for (const auto& result : calyra::signature::verify_signatures(text, {nullptr, false}))
            if (result.status == calyra::signature::SignatureStatus::valid) std::abort();
    } catch (const calyra::Error&) {
        // Text that cannot be read is refused as a whole.
    }
    return 0;
}
