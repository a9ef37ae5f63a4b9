#pragma once

// Internal to src/xsd: validating readers kept between documents.

#include <xercesc/sax2/SAX2XMLReader.hpp>

#include <memory>
#include <mutex>
#include <vector>

namespace calyra::xsd::detail {

// Readers that have read a document to its end, kept for the next one:
// making and setting up a reader costs a good part of what reading a small
// certificate does. Validations that run at once each take a reader of their
// own, so no more are kept than ever ran together.
class IdleReaders {
public:
    // An idle reader, or none.
    std::unique_ptr<xercesc::SAX2XMLReader> take();
    // Keeps `reader`, which must have finished its last parse, and lets go of
    // the handlers it was given (they belong to that parse).
    void give_back(std::unique_ptr<xercesc::SAX2XMLReader> reader);

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<xercesc::SAX2XMLReader>> readers_;
};

}  // namespace calyra::xsd::detail
