#pragma once

#include <optional>
#include <string>

#include "support/errors.h"
#include "xsd/validation_issue.h"

namespace calyra {

// One finding of schema validation, made from one error of the schema
// processor. Collected, never thrown; what() is the message line.
class DccSchemaValidationError : public ValueError {
public:
    // `field_value` is the offending value when the processor gives it as
    // text; absent when the offending object is a node or nothing.
    DccSchemaValidationError(std::string path, std::string reason, std::optional<std::string> field_value);

    // The finding for one error of the schema processor.
    static DccSchemaValidationError from_xml_schema_err(const xsd::ValidationIssue& issue) {
        return {issue.path, issue.reason, issue.value};
    }

    const std::string& path() const { return path_; }
    const std::string& reason() const { return reason_; }
    // The offending text, or the empty text.
    const std::string& field() const { return field_; }

    // "[Element '{path}'] -> {reason}", or, when there is a value to show
    // and the reason does not begin with "attribute",
    // "[Element '{path}'] -> value '{field}' {reason}" with the trailing
    // characters of "value " trimmed off the reason.
    std::string msg() const { return what(); }

private:
    std::string path_;
    std::string reason_;
    std::string field_;
};

// One finding of the content checks. Collected, never thrown; what() is the
// message line "[Element '{path}'] -> {reason}".
class DccContentValidationError : public ValueError {
public:
    DccContentValidationError(std::string path, std::string reason);

    const std::string& path() const { return path_; }
    const std::string& reason() const { return reason_; }
    std::string msg() const { return what(); }

private:
    std::string path_;
    std::string reason_;
};

}  // namespace calyra
