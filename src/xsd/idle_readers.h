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
    struct Reader {
        std::unique_ptr<xercesc::SAX2XMLReader> reader;  // null when none was idle
        unsigned documents_read = 0;
    };

    // An idle reader, or none.
    Reader take();
    // Keeps `kept`, which has just finished a parse, and lets go of the
    // handlers it was given (they belong to that parse). A reader is retired
    // after a hundred documents: Xerces' own build here empties its tables of
    // undeclared elements and prefixes between documents, the system's does
    // not, and this keeps what those tables hold bounded either way.
    void give_back(Reader kept);

    // Lets go of every idle reader (their grammars are being replaced).
    void clear();

private:
    std::mutex mutex_;
    std::vector<Reader> readers_;
};

}  // namespace calyra::xsd::detail
