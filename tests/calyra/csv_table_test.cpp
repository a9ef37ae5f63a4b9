/*
 * Feeds CSV texts to read_csv and checks the header and rows it returns, or the exact message of
 * the ValueError it throws. Both tests loop over a local table of cases, so a new rule needs only
 * a new entry; the accepted texts must all have the header a,b.
 */
#include "calyra/csv_table.h"

#include <gtest/gtest.h>

#include "calyra/errors.h"

namespace calyra {
namespace {

TEST(CsvTable, ReadsRfc4180Fields) {
    struct Case {
        std::string text;
        std::vector<std::vector<std::string>> rows;
    };
    // The byte order mark is a literal of its own because a hex escape takes in all hex digits
    // that follow, and the a of the header is one.
    const Case cases[] = {
        {"a,b\r\n1,2\r\n", {{"1", "2"}}},
        {"a,b\n0.30,\n", {{"0.30", ""}}},                                      // LF ends, an empty field
        {"\xEF\xBB\xBF" "a,b\r\n\"x, y\",\"say \"\"hi\"\"\"\r\n", {{"x, y", "say \"hi\""}}},
        {"a,b\r\n\"two\r\nlines\",2", {{"two\r\nlines", "2"}}},               // no line end at the end
        {"a,b\r\n1,2\r\n\r\n3,4\r\n", {{"1", "2"}, {"3", "4"}}},               // a blank line is skipped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto table = read_csv(c.text);
        EXPECT_EQ(table.columns, (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(table.rows, c.rows);
    }
}

TEST(CsvTable, RefusesWhatIsNoTable) {
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"a,b\r\n\"open,2\r\n", "CSV line 2: a quoted field is never closed."},
        {"a,b\r\n\"x\"y,2\r\n", "CSV line 2: text follows a closing quote."},
        {"a,b\r\nx\"y,2\r\n", "CSV line 2: a quote inside a field that is not quoted."},
        {"a,b\r\n1,2,3\r\n", "CSV row 1 has 3 fields, the header 2."},
        {"a,a\r\n1,2\r\n", "The CSV header names the column 'a' twice."},
        {"", "The CSV text has no header line."},
        {"a\r\n\xFF\r\n", "The CSV text is not valid UTF-8."},
    };
    for (const auto& c : cases) {
        try {
            read_csv(c.text);
            ADD_FAILURE() << c.text;
        } catch (const ValueError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

}  // namespace
}  // namespace calyra
