#pragma once

namespace calyra::xsd {

// How numbers pass between XML text and the JSON document form: `typed`
// reads them as JSON integers and doubles and writes doubles in their
// shortest round-trip form; `as_written` keeps the spelling of the text
// (json_number_text.h), as a JSON string where JSON cannot spell it
// ("+1", ".5", "INF"), and writes such values back unchanged.
enum class NumberSpelling { typed, as_written };

}  // namespace calyra::xsd
