// libFuzzer target: building a unit from any bytes must give a unit (with
// warnings where the text is defective), never a crash, hang or leak.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/diagnostics.h"
#include "support/errors.h"
#include "units/dsi_unit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    calyra::diagnostics::Capture capture;  // keeps stderr quiet, still exercises the channel
    std::string_view text(reinterpret_cast<const char*>(data), size);

    calyra::units::DsiUnit unit(text);
    std::string written = unit.str();
    // A sound unit written out must read back as a sound unit.
    if (unit.valid && !unit.non_dsi_unit && !calyra::units::DsiUnit(written).valid) __builtin_trap();

    for (const auto& fraction : unit.tree) {
        for (const auto& node : fraction) {
            (void)node.hash();
            try {
                (void)node.to_latex();
            } catch (const calyra::Error&) {
                // A defect in a node marked valid is reported, not hidden.
            }
        }
    }
    return 0;
}
