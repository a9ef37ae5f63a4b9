/*
 * Limits what a document type declaration can make a reader load or expand. Once the guard is
 * installed on a reader, the start of the declaration records the identifier of the external
 * subset, internal general entities are stored by name, and the end weighs the references in the
 * whole text against a limit. Requests for external entities get an empty source or an exception.
 * Sizes are worked out once per entity and reused, without building the expanded text.
 */
#include "xml/dtd_guard.h"

#include <xercesc/framework/MemBufInputSource.hpp>

#include <algorithm>
#include <limits>
#include <vector>

#include "support/keyed_hash.h"
#include "xml/xmlch_text.h"

namespace calyra::xml {
namespace {

// Half the range, so that adding two values no larger than this cannot wrap before saturating_add
// compares the sum.
constexpr std::size_t SATURATED = std::numeric_limits<std::size_t>::max() / 2;

std::size_t saturating_add(std::size_t a, std::size_t b) { return a + b > SATURATED ? SATURATED : a + b; }
std::size_t saturating_multiply(std::size_t a, std::size_t b) {
    // Dividing first detects an overflow without causing it.
    return b != 0 && a > SATURATED / b ? SATURATED : a * b;
}

// A general entity reference "&name;" starting at `at`, or the empty name.
std::string_view reference_at(std::string_view text, std::size_t at) {
    // Stops at characters that cannot stand in a name: in "a & b;" the space comes before the
    // semicolon, so no name is given.
    std::size_t end = text.find_first_of(";&< \t\r\n\"'", at + 1);
    if (end == std::string_view::npos || text[end] != ';' || end == at + 1 || text[at + 1] == '#') return {};
    return text.substr(at + 1, end - at - 1);
}

// Calls `on_reference` for every entity reference in `text` and gives the
// number of characters outside them.
template <typename OnReference>
std::size_t for_each_reference(std::string_view text, OnReference on_reference) {
    std::size_t plain = 0;
    std::size_t at = 0;
    while (true) {
        std::size_t amp = text.find('&', at);
        if (amp == std::string_view::npos) return plain + text.size() - at;
        plain += amp - at;
        std::string_view name = reference_at(text, amp);
        if (name.empty()) {
            // An ampersand that opens no entity reference counts as one character and the scan
            // goes on right after it, so "&#65;" counts as five.
            ++plain;
            at = amp + 1;
        } else {
            on_reference(name);
            at = amp + name.size() + 2;
        }
    }
}

// Size of every entity fully expanded, worked out without recursion so that
// a long chain of entities cannot exhaust the stack. An entity that refers
// to itself (which the parser refuses anyway) counts its own text once.
class ExpandedSizes {
public:
    explicit ExpandedSizes(const TextMap<std::string>& entities) : entities_(entities) {}

    std::size_t of(std::string_view name) {
        auto entity = entities_.find(std::string(name));
        if (entity == entities_.end()) return 1;  // predefined or undeclared: one character at most
        work_out(entity->first);
        return sizes_.at(entity->first);
    }

private:
    void work_out(const std::string& name) {
        std::vector<std::string> pending{name};
        while (!pending.empty()) {
            std::string current = pending.back();
            // A value such as "&a;&a;" pushes "a" twice; the second copy is dropped here.
            if (sizes_.contains(current)) {
                pending.pop_back();
                continue;
            }
            bool ready = true;
            const std::string& value = entities_.at(current);
            // Marked before the scan, so that an entity leading back to itself is not pushed
            // again; otherwise the loop would not end.
            in_progress_.emplace(current, true);
            std::size_t size = for_each_reference(value, [&](std::string_view reference) {
                std::string key(reference);
                if (!entities_.contains(key) || sizes_.contains(key) || in_progress_.contains(key)) return;
                pending.push_back(std::move(key));
                ready = false;
            });
            // The entity stays on the stack below those it needs and is scanned again once they
            // have sizes.
            if (!ready) continue;
            // `size` starts as the plain characters: with a = "xx" and b = "&a;y&a;", b comes to 1
            // + 2 + 2 = 5. A reference still without a size, undeclared or part of a cycle, adds
            // 1.
            for_each_reference(value, [&](std::string_view reference) {
                auto known = sizes_.find(std::string(reference));
                size = saturating_add(size, known == sizes_.end() ? 1 : known->second);
            });
            sizes_.emplace(current, size);
            in_progress_.erase(current);
            pending.pop_back();
        }
    }

    const TextMap<std::string>& entities_;
    TextMap<std::size_t> sizes_;
    TextMap<bool> in_progress_;
};

}  // namespace

// The reader keeps plain pointers to this guard and does not own it, so the guard must stay alive
// while the reader parses.
void DtdGuard::install(xercesc::SAX2XMLReader& reader) {
    reader.setDeclarationHandler(this);
    reader.setLexicalHandler(this);
    reader.setEntityResolver(this);
}

void DtdGuard::startDTD(const XMLCh* const, const XMLCh* const, const XMLCh* const system_id) {
    dtd_system_id_ = to_utf8(system_id);
    in_dtd_ = true;
}

xercesc::InputSource* DtdGuard::resolveEntity(const XMLCh* const, const XMLCh* const system_id) {
    std::string requested = to_utf8(system_id);
    // Matches only between startDTD and endDTD; the same identifier requested later is refused. An
    // empty recorded identifier matches nothing.
    if (in_dtd_ && !dtd_system_id_.empty() && requested == dtd_system_id_) {
        // Static because the source does not adopt the buffer (the last argument is false); the
        // parser takes ownership of the source itself.
        static const XMLByte nothing[] = {0};
        return new xercesc::MemBufInputSource(nothing, 0, system_id, false);
    }
    throw ExternalEntityRefused("The XML text refers to the external entity '" + requested +
                                "'; external entities are not loaded.");
}

void DtdGuard::internalEntityDecl(const XMLCh* const name, const XMLCh* const value) {
    std::string entity = to_utf8(name);
    if (entity.starts_with('%')) return;  // parameter entities only shape the declarations
    // Keeps the first declaration of a name, which is the binding one in XML.
    entities_.try_emplace(std::move(entity), to_utf8(value));
}

std::size_t DtdGuard::expanded_size(std::string_view text,
                                                const TextMap<std::string>& entities) {
    ExpandedSizes sizes(entities);
    std::size_t total = 0;
    for_each_reference(text, [&](std::string_view name) {
        // Undeclared and predefined names add nothing here, and neither does the plain text: only
        // what declared entities produce is measured.
        if (entities.contains(std::string(name))) total = saturating_add(total, sizes.of(name));
    });
    return total;
}

void DtdGuard::endDTD() {
    in_dtd_ = false;
    if (entities_.empty()) return;
    // All internal declarations are known by now. A total equal to the limit still passes.
    std::size_t limit = std::max(ENTITY_EXPANSION_ALLOWANCE, saturating_multiply(text_.size(), ENTITY_AMPLIFICATION_FACTOR));
    if (expanded_size(text_, entities_) <= limit) return;
    throw ReadingBoundExceeded("The XML text exceeds the entity expansion bound: its entity references would make "
                               "more than " + std::to_string(limit) + " characters of text (" +
                               std::to_string(ENTITY_AMPLIFICATION_FACTOR) + " times the size of the text, at least " +
                               std::to_string(ENTITY_EXPANSION_ALLOWANCE) + ").");
}

}  // namespace calyra::xml
