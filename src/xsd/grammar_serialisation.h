#pragma once

// Internal to src/xsd: compiled grammars as bytes and back, the way Xerces
// serialises a grammar pool.

#include <xercesc/framework/XMLGrammarPool.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace calyra::xsd::detail {

// Xerces writes serialised grammars in whole buffers of this size, and
// reads them back so: a serialisation of any other length is none it wrote.
constexpr std::size_t SERIALISATION_BUFFER_BYTES = 8192;

// The grammars of `pool` serialised; absent when Xerces cannot serialise
// them.
std::optional<std::string> serialised_grammars(xercesc::XMLGrammarPool& pool);

// A new pool holding the grammars serialised in `bytes`; null when Xerces
// refuses them (damaged, forged, of another Xerces).
std::unique_ptr<xercesc::XMLGrammarPool> deserialised_grammars(std::string_view bytes);

}  // namespace calyra::xsd::detail
