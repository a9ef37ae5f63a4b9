#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/check_positions.h"

namespace calyra::cli {

// Where the start tags of a document lie, to place a finding by its element
// path where the check that made it gave no position. Reads the text once,
// without validating it; a text that is not well-formed gives what it can.
class ElementIndex {
public:
    explicit ElementIndex(std::string_view text);

    // The position of the "<" of the element that `path` names
    // ("/dcc:a/dcc:b[2]/si:c"), or no position when none matches. A "[n]"
    // counts same-named siblings from `first_index` (1 in schema findings,
    // 0 in content findings); a step without one names the first such
    // sibling; an attribute step ("@refType") names its element.
    Position find(std::string_view path, std::size_t first_index) const;

private:
    struct Element {
        std::string name;
        Position at;
        std::vector<std::size_t> children;
    };
    std::vector<Element> elements_;  // in document order; the first is the root
};

}  // namespace calyra::cli
