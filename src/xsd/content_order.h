#pragma once

#include <cstddef>
#include <unordered_map>
#include <vector>

#include "xsd/schema_model.h"
#include "xsd/schema_processor.h"

namespace calyra::xsd {

// Where the encoder may keep the order a tree gives and where it must
// follow the content model. Elements of one repeating choice, one `all`
// group, or one repeating sequence whose parts may all be left out may
// stand in any order: they share a rank. Every other element has a rank of
// its own, in content-model order. Ranks are indices into
// ComplexType::children.
class ContentOrder {
public:
    // Works out the ranks of every complex type reachable from the
    // processor's global element declarations.
    explicit ContentOrder(const SchemaProcessor& processor);

    // The rank of child `index` of `type`; `index` itself for a type that
    // was not worked out.
    std::size_t rank(const ComplexType& type, std::size_t index) const;

private:
    std::unordered_map<const ComplexType*, std::vector<std::size_t>> ranks_;
};

}  // namespace calyra::xsd
