#pragma once

#include <optional>
#include <string>

#include "calyra/finding.h"
#include "calyra/errors.h"
#include "xml/text_position.h"
#include "xsd/validation_issue.h"

namespace calyra {

// One finding of schema validation, made from one error of the schema
// processor. Collected, never thrown; what() is the message line.
class DccSchemaValidationError : public ValueError {
public:
    // `field_value` is the offending value when the processor gives it as
    // text; absent when the offending object is a node or nothing.
    // `position` is where the element starts in the document, when known.
    DccSchemaValidationError(std::string path, std::string reason, std::optional<std::string> field_value,
                             std::optional<xml::TextPosition> position = std::nullopt);

    // The finding for one error of the schema processor.
    static DccSchemaValidationError from_xml_schema_err(const xsd::ValidationIssue& issue) {
        return {issue.path, issue.reason, issue.value, issue.position};
    }

    const std::string& path() const { return path_; }
    const std::string& reason() const { return reason_; }
    // The offending text, or the empty text.
    const std::string& field() const { return field_; }
    // Line and column of the element's start tag; not part of the message.
    const std::optional<xml::TextPosition>& position() const { return position_; }

    // "[Element '{path}'] -> {reason}", or, when there is a value to show
    // and the reason does not begin with "attribute",
    // "[Element '{path}'] -> value '{field}' {reason}" with the trailing
    // characters of "value " trimmed off the reason.
    std::string msg() const { return what(); }
    // As a finding of kind schema; the message line is its one-line form.
    Finding finding() const;

private:
    std::string path_;
    std::string reason_;
    std::string field_;
    std::optional<xml::TextPosition> position_;
};

// One error of the schema processor as a finding of kind schema.
Finding schema_finding(const xsd::ValidationIssue& issue);

// One finding of the content checks. Collected, never thrown; what() is the
// message line "[Element '{path}'] -> {reason}".
class DccContentValidationError : public ValueError {
public:
    // `position` is where the element at `path` starts in the document
    // (xml::ElementPositions of the schema-less reader), when known.
    DccContentValidationError(std::string path, std::string reason,
                              std::optional<xml::TextPosition> position = std::nullopt);

    const std::string& path() const { return path_; }
    const std::string& reason() const { return reason_; }
    // Line and column of the element's start tag; not part of the message.
    const std::optional<xml::TextPosition>& position() const { return position_; }
    std::string msg() const { return what(); }
    // As a finding of kind content; the message line is its one-line form.
    Finding finding() const;

private:
    std::string path_;
    std::string reason_;
    std::optional<xml::TextPosition> position_;
};

}  // namespace calyra
