#pragma once

// The groups of good-practice rules, each over the schema-less tree. The
// driver (practice_rules.cpp) runs them in this order.

#include <bitset>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calyra/practice_support.h"
#include "support/keyed_hash.h"

namespace calyra::practice {

// A set of two-letter lower-case language codes.
class LanguageSet {
public:
    // False for anything but two letters a-z.
    bool insert(std::string_view code);
    bool contains(std::string_view code) const;

private:
    static std::optional<std::size_t> slot(std::string_view code);
    std::bitset<26 * 26> codes_;
};

// The languages the certificate declares in its core data: the used ones,
// and the mandatory ones among them (in document order, each once), for the
// rules on texts. Codes that are no ISO 639-1 codes are left out: their
// own rule reports them.
struct DeclaredLanguages {
    LanguageSet used;
    std::vector<std::string> mandatory;
};

// Rules on the root and the administrative data: the dates of the core data
// and their order, the languages it declares, the release, the main signer.
DeclaredLanguages check_administrative_data(const Json& tree, Recorder& findings);

// The list elements ("...XMLList") of a document text that hold text alone
// and start or end with white space: what the schema-less tree, which trims
// texts, no longer shows. Known by where their start tags begin.
class ListsWithWhiteEnds {
public:
    // One pass over the text, from one "<" to the next; the places are
    // counted only when such a list is found.
    explicit ListsWithWhiteEnds(std::string_view text);

    bool empty() const { return places_.empty(); }
    // Whether a list of this qualified name has white ends somewhere.
    bool has_name(std::string_view name) const;
    // Whether the list starting at `place` has white ends.
    bool at(const std::optional<xml::TextPosition>& place) const;

private:
    TextSet names_;
    std::vector<xml::TextPosition> places_;  // in document order
};

// Rules on every element of the document: country and language codes,
// texts in the mandatory languages, list spacing and lengths, uncertainty
// values, used methods of result quantities.
void check_elements(const Json& tree, const DeclaredLanguages& languages, const ListsWithWhiteEnds& white_ends,
                    Recorder& findings);

}  // namespace calyra::practice
