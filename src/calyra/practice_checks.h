#pragma once

// The groups of good-practice rules, each over the schema-less tree. The
// driver (practice_rules.cpp) runs them in this order.

#include <bitset>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calyra/practice_support.h"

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

// A list element (an "...XMLList" holding text) met by the document walk,
// for the spacing rule to look at once the walk is done.
struct ListText {
    std::string path;
    std::optional<xml::TextPosition> position;  // of its start tag, when known
    bool spaced_inside = false;  // items not separated by single spaces
};

// Rules on every element of the document: country and language codes,
// texts in the mandatory languages, list lengths, uncertainty values, used
// methods of result quantities. Gives back the list elements met, in
// document order.
std::vector<ListText> check_elements(const Json& tree, const DeclaredLanguages& languages, Recorder& findings);

// The spacing rule: lists whose items are not separated by single spaces,
// or that start or end with white space, which only the document text
// shows (the schema-less tree trims texts).
void check_list_spacing(const std::vector<ListText>& lists, std::string_view text, Recorder& findings);

}  // namespace calyra::practice
