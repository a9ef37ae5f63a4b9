#pragma once

#include <string>
#include <string_view>

namespace calyra::xml {

// Appends `text` with the five characters markup gives meaning to written
// as entity references, so that it stands as it is inside character data
// and inside an attribute value of either quoting.
void append_markup_escaped(std::string& out, std::string_view text);

}  // namespace calyra::xml
