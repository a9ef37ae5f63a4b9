/*
 * Pins down the text of the two error classes: the element path, then the reason, with the
 * offending value put in front of a schema reason where one is given. The tests build each error
 * directly and compare msg(), what() and the stored parts. A schema error is also read through its
 * ValueError base, as a catching caller would see it.
 */
#include "calyra/errs.h"

#include <gtest/gtest.h>

namespace calyra {
namespace {

TEST(DccSchemaValidationError, MessageForms) {
    struct Case {
        const char* reason;
        std::optional<std::string> field;
        const char* message;
    };
    // A shown value makes the reason lose its trailing run of spaces and of the letters in
    // 'value', character by character: 'must be true' drops 'e' and 'u' and ends as 'must be tr'.
    // A closing quote or full stop halts this at once. Reasons starting with lower-case
    // 'attribute' leave the value out.
    const Case cases[] = {
        {"is not a valid value of the atomic type 'xs:date'.", "2023-13-01",
         "[Element '/a/b'] -> value '2023-13-01' is not a valid value of the atomic type 'xs:date'."},
        {"attribute 'id' is not allowed", "x1", "[Element '/a/b'] -> attribute 'id' is not allowed"},
        {"Attribute 'id' is not allowed", "x1", "[Element '/a/b'] -> value 'x1' Attribute 'id' is not allowed"},
        {"element is not expected", std::nullopt, "[Element '/a/b'] -> element is not expected"},
        {"some reason", "", "[Element '/a/b'] -> some reason"},
        {"does not match the expected value", "q", "[Element '/a/b'] -> value 'q' does not match the expected"},
        {"must be true", "0", "[Element '/a/b'] -> value '0' must be tr"},
        {"has a bad value", "0", "[Element '/a/b'] -> value '0' has a bad"},
        {"value", "0", "[Element '/a/b'] -> value '0' "},
        {"ends with 'value'", "0", "[Element '/a/b'] -> value '0' ends with 'value'"},
        {"is greater than 5.", "9", "[Element '/a/b'] -> value '9' is greater than 5."},
        // One line whatever the value holds: control characters are escaped.
        {"quoted", "it's\nhere", "[Element '/a/b'] -> value 'it's\\nhere' quoted"},
        {"quoted", "\r\t\x01\\metre", "[Element '/a/b'] -> value '\\r\\t\\u0001\\metre' quoted"},
        {"attribute 'x': value 'a\nb' is bad", "a\nb", "[Element '/a/b'] -> attribute 'x': value 'a\\nb' is bad"},
    };
    for (const auto& c : cases) {
        DccSchemaValidationError finding("/a/b", c.reason, c.field);
        EXPECT_EQ(finding.msg(), c.message) << c.reason;
        EXPECT_STREQ(finding.what(), c.message);
        EXPECT_EQ(finding.field(), c.field.value_or(""));
        // Escaping and trimming touch the message alone; the stored reason stays as given.
        EXPECT_EQ(finding.reason(), c.reason);
        EXPECT_EQ(finding.path(), "/a/b");
    }
}

TEST(DccSchemaValidationError, IsAValueError) {
    DccSchemaValidationError finding("/a", "r", std::nullopt);
    const ValueError& as_value_error = finding;
    EXPECT_STREQ(as_value_error.what(), "[Element '/a'] -> r");
}

TEST(DccContentValidationError, MessageKeepsThePathUnchanged) {
    DccContentValidationError finding("/dcc:x/dcc:list[0]/si:unit", "bad unit 'value'");
    EXPECT_EQ(finding.msg(), "[Element '/dcc:x/dcc:list[0]/si:unit'] -> bad unit 'value'");
    EXPECT_EQ(finding.path(), "/dcc:x/dcc:list[0]/si:unit");
    EXPECT_EQ(finding.reason(), "bad unit 'value'");
}

}  // namespace
}  // namespace calyra
