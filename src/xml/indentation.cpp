/*
 * Parses a text, adds line breaks and spaces where elements hold only elements, and writes the
 * tree out again. The white space goes into the `text` of the parent and the `tail` of its
 * children.
 */
#include "xml/indentation.h"

#include <algorithm>
#include <string>

#include "xml/element_parser.h"
#include "xml/serializer.h"

namespace calyra::xml {

namespace {

// White space counts as text too, so an element that is already laid out keeps its layout.
bool holds_only_elements(const Element& element) {
    if (element.children.empty() || !element.text.empty()) return false;
    return std::all_of(element.children.begin(), element.children.end(),
                       [](const Element& child) { return child.tail.empty(); });
}

// Iterative, so that the depth of a document never reaches the call stack.
void indent_levels(Element& root, int width) {
    struct Pending {
        Element* element;
        std::size_t depth;
    };
    // The pointers stay valid because the loop changes only strings, not the children vectors.
    std::vector<Pending> pending{{&root, 0}};
    while (!pending.empty()) {
        auto [element, depth] = pending.back();
        pending.pop_back();
        if (holds_only_elements(*element)) {
            const std::string inner = "\n" + std::string((depth + 1) * static_cast<std::size_t>(width), ' ');
            element->text = inner;
            for (auto& child : element->children) child.tail = inner;
            // The last child is followed by the parent's end tag, so its tail goes back one level:
            // with width 2 and depth 1, children get 4 spaces and the end tag 2.
            element->children.back().tail = "\n" + std::string(depth * static_cast<std::size_t>(width), ' ');
        }
        for (auto& child : element->children) pending.push_back({&child, depth + 1});
    }
}

}  // namespace

// A negative width counts as 0: line breaks without spaces.
void indent_element_tree(Element& root, int width) { indent_levels(root, std::max(width, 0)); }

std::string indent_xml_text(std::string_view xml, int width) {
    Element root = parse_element_tree(xml);
    indent_element_tree(root, width);
    return serialize(root);
}

}  // namespace calyra::xml
