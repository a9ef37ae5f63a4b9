#include "xsd/idle_readers.h"

namespace calyra::xsd::detail {

std::unique_ptr<xercesc::SAX2XMLReader> IdleReaders::take() {
    std::lock_guard lock(mutex_);
    if (readers_.empty()) return nullptr;
    auto reader = std::move(readers_.back());
    readers_.pop_back();
    return reader;
}

void IdleReaders::give_back(std::unique_ptr<xercesc::SAX2XMLReader> reader) {
    reader->setContentHandler(nullptr);
    reader->setErrorHandler(nullptr);
    reader->setDeclarationHandler(nullptr);
    reader->setLexicalHandler(nullptr);
    reader->setEntityResolver(nullptr);
    std::lock_guard lock(mutex_);
    readers_.push_back(std::move(reader));
}

}  // namespace calyra::xsd::detail
