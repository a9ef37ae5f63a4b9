#pragma once

// Internal to src/xml and src/xsd: the one translation of Xerces' errors
// into values. An error is told by Xerces' own code, never by its wording,
// which depends on the message catalogue Xerces was built with.

#include <xercesc/framework/XMLErrorReporter.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace calyra::xml {

// The list a code belongs to.
enum class XercesDomain {
    well_formedness,  // XMLErrs::Codes
    validity,         // XMLValid::Codes
    value,            // XMLExcepts::Codes: a value refused by its type
    other,
};

struct XercesError {
    XercesDomain domain = XercesDomain::other;
    unsigned code = 0;
    std::string text;  // Xerces' message, in the words of its catalogue
    std::size_t line = 0;
    std::size_t column = 0;
};

// The templates of a message catalogue: the message for a code with the
// characters U+0001 to U+0004 standing for its parts {0} to {3}.
using TemplateSource = std::function<std::optional<std::string>(XercesDomain domain, unsigned code)>;

// Reads messages against the templates of a catalogue, each read once and
// kept. Safe to use from several threads.
class MessageCatalogue {
public:
    explicit MessageCatalogue(TemplateSource source);
    ~MessageCatalogue();
    MessageCatalogue(const MessageCatalogue&) = delete;
    MessageCatalogue& operator=(const MessageCatalogue&) = delete;

    // The catalogue of the Xerces this program runs with.
    static MessageCatalogue& xerces();

    // The texts put into the message in place of the template's parts ({0},
    // {1}, ... in that order); nothing when the message does not follow the
    // template (it was cut short, or the code has none). Where a part could
    // end in more than one place, the earlier parts are taken as long as
    // they can be.
    std::optional<std::vector<std::string>> parts(XercesDomain domain, unsigned code, const std::string& text);

    // How many parts the template takes; nothing when there is none.
    std::optional<std::size_t> part_count(XercesDomain domain, unsigned code);

    // For a message cut short inside its first part: the text of the part up
    // to the cut. Nothing when the message is whole, or the template does not
    // begin with fixed text followed by that part.
    std::optional<std::string> cut_first_part(XercesDomain domain, unsigned code, const std::string& text);

private:
    struct Template;
    const Template* find(XercesDomain domain, unsigned code);

    struct Kept;
    std::unique_ptr<Kept> kept_;
};

// Set on a reader's scanner, hands over what the scanner and its
// validator report: errors to `on_error`; a fatal error ends the reading
// with NotWellFormed; warnings are dropped.
class XercesErrorReporter : public xercesc::XMLErrorReporter {
public:
    explicit XercesErrorReporter(std::function<void(XercesError)> on_error = {},
                                 MessageCatalogue& catalogue = MessageCatalogue::xerces())
        : on_error_(std::move(on_error)), catalogue_(catalogue) {}

    void error(unsigned int code, const XMLCh* domain, ErrTypes type, const XMLCh* text, const XMLCh* system_id,
               const XMLCh* public_id, XMLFileLoc line, XMLFileLoc column) override;
    void resetErrors() override {}

private:
    std::function<void(XercesError)> on_error_;
    MessageCatalogue& catalogue_;
};

}  // namespace calyra::xml
