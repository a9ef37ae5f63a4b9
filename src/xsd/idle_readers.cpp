/*
 * Lends readers out and takes them back under one mutex, held only while the list changes, so
 * parses run unlocked on readers their borrowers own.
 */
#include "xsd/idle_readers.h"

namespace calyra::xsd::detail {
namespace {

constexpr unsigned documents_per_reader = 100;

}  // namespace

IdleReaders::Reader IdleReaders::take() {
    std::lock_guard lock(mutex_);
    if (readers_.empty()) return {};
    Reader kept = std::move(readers_.back());
    readers_.pop_back();
    return kept;
}

void IdleReaders::give_back(Reader kept) {
    // Counts the parse just finished: a reader arriving with 99 becomes 100 and is destroyed on
    // return, never reaching the list.
    if (++kept.documents_read >= documents_per_reader) return;
    kept.reader->setContentHandler(nullptr);
    kept.reader->setErrorHandler(nullptr);
    kept.reader->setDeclarationHandler(nullptr);
    kept.reader->setLexicalHandler(nullptr);
    kept.reader->setEntityResolver(nullptr);
    std::lock_guard lock(mutex_);
    readers_.push_back(std::move(kept));
}

void IdleReaders::clear() {
    // Held while the readers are destroyed, so take() cannot hand one out midway.
    std::lock_guard lock(mutex_);
    readers_.clear();
}

}  // namespace calyra::xsd::detail
