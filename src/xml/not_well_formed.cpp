/*
 * Builds the error for malformed XML, putting the reason through one_line for both the message and
 * the stored field, so that a line break in it cannot split the message.
 */
#include "xml/not_well_formed.h"

#include "xml/one_line.h"

namespace calyra::xml {
namespace {

std::string message(std::size_t line, std::size_t column, const std::string& reason) {
    return "The XML text is not well-formed: line " + std::to_string(line) + ", column " + std::to_string(column) +
           ": " + reason;
}

}  // namespace

NotWellFormed::NotWellFormed(std::size_t line, std::size_t column, std::string reason)
    : TextError(message(line, column, one_line(reason)), place(line, column)), line(line), column(column), reason(one_line(reason)) {}

}  // namespace calyra::xml
