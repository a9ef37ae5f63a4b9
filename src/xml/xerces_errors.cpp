/*
 * Turns the error callbacks of Xerces into values and takes its worded messages apart again.
 * XercesTemplates loads a message with control characters in place of its placeholders, Template
 * makes a regular expression of it with one group for each, and MessageCatalogue keeps the result
 * by domain and code for its query methods to share. XercesErrorReporter uses those parts to
 * unwrap datatype errors before handing them on. Two mutexes guard the state: find takes the
 * catalogue's first, and the loaders' is taken inside it.
 */
#include "xml/xerces_errors.h"

#include <xercesc/framework/XMLValidityCodes.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLMsgLoader.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "support/regex.h"
#include "xml/not_well_formed.h"
#include "xml/xerces_reading.h"
#include "xml/xmlch_text.h"

namespace calyra::xml {

using namespace xercesc;

namespace {

// Stand-ins for the placeholders while a template is loaded: control
// characters, which no template holds.
constexpr XMLCh PART_MARKS[4][2] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}};

const XMLCh* domain_name(XercesDomain domain) {
    switch (domain) {
        case XercesDomain::well_formedness:
            return XMLUni::fgXMLErrDomain;
        case XercesDomain::validity:
            return XMLUni::fgValidityDomain;
        case XercesDomain::value:
            return XMLUni::fgExceptDomain;
        default:
            return nullptr;
    }
}

// Compares the characters of the names, not their addresses; a name that matches none of the three
// becomes other, for which domain_name has no message set.
XercesDomain domain_of(const XMLCh* name) {
    if (XMLString::equals(name, XMLUni::fgValidityDomain)) return XercesDomain::validity;
    if (XMLString::equals(name, XMLUni::fgExceptDomain)) return XercesDomain::value;
    if (XMLString::equals(name, XMLUni::fgXMLErrDomain)) return XercesDomain::well_formedness;
    return XercesDomain::other;
}

// The templates of the running Xerces, from its own message loaders.
class XercesTemplates {
public:
    std::optional<std::string> load(XercesDomain domain, unsigned code) {
        const XMLCh* name = domain_name(domain);
        if (!name) return std::nullopt;
        std::lock_guard lock(mutex_);
        // Each domain gets its loader on first use. One that could not be made leaves a null
        // entry, so the next call tries again.
        auto& loader = loaders_[domain];
        if (!loader) loader.reset(XMLPlatformUtils::loadMsgSet(name));
        if (!loader) return std::nullopt;
        // The limit passed below is one less than the size, which leaves room for the terminating
        // null.
        XMLCh text[2048];
        if (!loader->loadMsg(code, text, 2047, PART_MARKS[0], PART_MARKS[1], PART_MARKS[2], PART_MARKS[3]))
            return std::nullopt;
        return to_utf8(text);
    }

private:
    std::mutex mutex_;
    std::map<XercesDomain, std::unique_ptr<XMLMsgLoader>> loaders_;
};

}  // namespace

// A template as a pattern over whole messages: its fixed text, and one
// group per placeholder, in the order the placeholders stand in it.
struct MessageCatalogue::Template {
    std::optional<Regex> pattern;
    std::vector<int> part_of_group;  // placeholder number of each group
    std::string lead;                // fixed text before the first placeholder
    int first_part = -1;             // the placeholder that follows `lead`

    // Walks the text once, building the pattern and the lead together. For "Bad U+0001 in
    // U+0002.", with the marks as single characters, the groups map to parts 0 and 1, the lead is
    // "Bad " with its space, and first_part is 0.
    explicit Template(const std::string& text) {
        std::string expression = "^";
        for (char c : text) {
            if (c >= 1 && c <= 4) {
                if (first_part < 0) first_part = c - 1;
                part_of_group.push_back(c - 1);
                expression += "(.*)";
                continue;
            }
            if (first_part < 0) lead += c;
            auto byte = static_cast<unsigned char>(c);
            // Letters and digits must stay bare, since a backslash can give them a special
            // meaning, and so must bytes from 0x80 up, where it would stand inside a UTF-8
            // sequence. Other characters are escaped, so punctuation in a message matches only
            // itself.
            bool plain = byte >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            if (!plain) expression += '\\';
            expression += c;
        }
        // dot_all lets a part contain line breaks, as a quoted value may.
        pattern.emplace(expression + "$", Regex::dot_all);
    }
};

struct MessageCatalogue::Kept {
    TemplateSource source;
    std::mutex mutex;
    // A null entry records that the source had no template for the code, so it is not asked again.
    std::map<std::pair<XercesDomain, unsigned>, std::unique_ptr<Template>> templates;
};

MessageCatalogue::MessageCatalogue(TemplateSource source) : kept_(std::make_unique<Kept>()) {
    kept_->source = std::move(source);
}

MessageCatalogue::~MessageCatalogue() = default;

MessageCatalogue& MessageCatalogue::xerces() {
    // Xerces' message loaders need it set up, whoever asks first.
    xerces::initialise();
    // Used until the process ends.
    static auto* templates = new XercesTemplates();
    static auto* catalogue = new MessageCatalogue(
        [](XercesDomain domain, unsigned code) { return templates->load(domain, code); });
    return *catalogue;
}

const MessageCatalogue::Template* MessageCatalogue::find(XercesDomain domain, unsigned code) {
    std::lock_guard lock(kept_->mutex);
    auto [entry, added] = kept_->templates.try_emplace({domain, code});
    if (added)
        if (auto text = kept_->source(domain, code)) entry->second = std::make_unique<Template>(*text);
    // The pointer stays good after the lock is released: entries are not removed or replaced, and
    // each template has its own heap allocation.
    return entry->second.get();
}

std::optional<std::vector<std::string>> MessageCatalogue::parts(XercesDomain domain, unsigned code,
                                                                const std::string& text) {
    const Template* read = find(domain, code);
    if (!read) return std::nullopt;
    auto found = read->pattern->search(text);
    if (!found) return std::nullopt;
    std::vector<std::string> parts;
    for (std::size_t group = 0; group < read->part_of_group.size(); ++group) {
        // Groups follow the order in the template, parts the placeholder numbers. If {1} stands
        // before {0}, the first group resizes the list to 2 and fills index 1, and the second
        // fills index 0. A number the template skips leaves an empty string.
        auto part = static_cast<std::size_t>(read->part_of_group[group]);
        if (parts.size() <= part) parts.resize(part + 1);
        parts[part] = std::string(found->group(group + 1));
    }
    return parts;
}

std::optional<std::size_t> MessageCatalogue::part_count(XercesDomain domain, unsigned code) {
    const Template* read = find(domain, code);
    if (!read) return std::nullopt;
    // Starting at -1 makes a template without placeholders count 0. Skipped numbers count too: {0}
    // and {2} alone give 3, the size of the list that parts returns.
    int highest = -1;
    for (int part : read->part_of_group) highest = std::max(highest, part);
    return static_cast<std::size_t>(highest + 1);
}

std::optional<std::string> MessageCatalogue::cut_first_part(XercesDomain domain, unsigned code,
                                                            const std::string& text) {
    const Template* read = find(domain, code);
    if (!read || read->first_part != 0 || !text.starts_with(read->lead)) return std::nullopt;
    // A full match means that nothing was cut. With the lead "Bad " and a second fixed text " in
    // ", the message "Bad val" fails the pattern and yields "val". The caller has to know that the
    // cut fell inside the first part, because a later cut passes these tests too and returns fixed
    // text along with the part.
    if (read->pattern->search(text)) return std::nullopt;
    return text.substr(read->lead.size());
}

void XercesErrorReporter::error(unsigned int code, const XMLCh* domain, ErrTypes type, const XMLCh* text,
                                const XMLCh*, const XMLCh*, XMLFileLoc line, XMLFileLoc column) {
    if (type == ErrType_Warning) return;
    XercesError error{domain_of(domain), code, to_utf8(text), static_cast<std::size_t>(line),
                      static_cast<std::size_t>(column)};
    if (type == ErrType_Fatal) throw NotWellFormed(error.line, error.column, error.text);
    // A value refused by its type comes wrapped in the validity message
    // for datatype errors; the wrapping is taken off.
    if (error.domain == XercesDomain::value) {
        // If the message does not fit the wrapper's template, or that template has other than one
        // part, the text stays as reported. Domain and code are kept either way.
        auto wrapped = catalogue_.parts(XercesDomain::validity, XMLValid::DatatypeError, error.text);
        if (wrapped && wrapped->size() == 1) error.text = std::move(wrapped->front());
    }
    // The callback may be empty, as it is by default; calling it then would throw, so such errors
    // are dropped.
    if (on_error_) on_error_(std::move(error));
}

}  // namespace calyra::xml
