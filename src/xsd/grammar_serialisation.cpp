/*
 * Passes a grammar pool through Xerces' own serialisation, to a string and back. Both directions
 * turn every exception into an absent result, so a caller can simply compile the schemas instead.
 */
#include "xsd/grammar_serialisation.h"

#include <xercesc/framework/BinOutputStream.hpp>
#include <xercesc/framework/XMLGrammarPoolImpl.hpp>
#include <xercesc/util/BinMemInputStream.hpp>
#include <xercesc/util/PlatformUtils.hpp>

namespace calyra::xsd::detail {

using namespace xercesc;

namespace {

// Collects what Xerces writes into one string.
class StringOutput : public BinOutputStream {
public:
    XMLFilePos curPos() const override { return bytes.size(); }
    void writeBytes(const XMLByte* const data, const XMLSize_t size) override {
        bytes.append(reinterpret_cast<const char*>(data), size);
    }
    std::string bytes;
};

}  // namespace

std::optional<std::string> serialised_grammars(XMLGrammarPool& pool) {
    StringOutput grammars;
    try {
        pool.serializeGrammars(&grammars);
    } catch (...) {
        // Catches everything because Xerces' XMLException does not derive from std::exception.
        return std::nullopt;
    }
    return std::move(grammars.bytes);
}

std::unique_ptr<XMLGrammarPool> deserialised_grammars(std::string_view bytes) {
    // A cheap test before Xerces sees the bytes: 24576 is three buffers and passes, 24577 is
    // refused.
    if (bytes.empty() || bytes.size() % SERIALISATION_BUFFER_BYTES != 0) return nullptr;
    auto pool = std::make_unique<XMLGrammarPoolImpl>(XMLPlatformUtils::fgMemoryManager);
    // Reads the caller's bytes in place, without a copy; the stream ends with this call.
    BinMemInputStream input(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(),
                            BinMemInputStream::BufOpt_Reference);
    try {
        pool->deserializeGrammars(&input);
    } catch (...) {
        return nullptr;
    }
    return pool;
}

}  // namespace calyra::xsd::detail
