/*
 * Turns CSV text into a table in one forward pass over its bytes. read_csv drops a byte-order
 * mark, checks the encoding, lets the reader split the text into records, then takes the first
 * record as the header and holds the others to its width. Inside the reader, records() calls
 * record(), which calls field(); all three advance one shared position and line count, so each
 * starts where the last one stopped. Looking at single bytes suffices because no byte of a
 * multi-byte UTF-8 character equals a comma, quote or line end.
 */
#include "calyra/csv_table.h"

#include "calyra/errors.h"
#include "support/keyed_hash.h"
#include "support/utf8.h"

namespace calyra {

namespace {

// Splits the text into records of fields, one pass.
class CsvReader {
public:
    explicit CsvReader(std::string_view text) : text_(text) {}

    // A line end at the very end of the text starts no further record: "a\n" gives one record, and
    // empty text none.
    std::vector<std::vector<std::string>> records() {
        std::vector<std::vector<std::string>> records;
        while (at_ < text_.size()) records.push_back(record());
        return records;
    }

private:
    std::vector<std::string> record() {
        std::vector<std::string> fields;
        while (true) {
            // Runs again after each comma, even at the end of the text, so "a," gives two fields,
            // the second empty.
            fields.push_back(field());
            if (at_ >= text_.size()) return fields;
            char c = text_[at_];
            if (c == ',') {
                ++at_;
                continue;
            }
            // A line end closes the record.
            if (c == '\r' && at_ + 1 < text_.size() && text_[at_ + 1] == '\n') ++at_;
            ++at_;
            ++line_;
            return fields;
        }
    }

    std::string field() {
        std::string value;
        if (at_ < text_.size() && text_[at_] == '"') {
            // Kept apart because line_ moves on with line breaks inside the quotes, while the
            // error should name where the field began.
            const std::size_t opened = line_;
            ++at_;
            while (true) {
                if (at_ >= text_.size())
                    throw ValueError("CSV line " + std::to_string(opened) + ": a quoted field is never closed.");
                char c = text_[at_++];
                if (c == '"') {
                    // A doubled quote stands for one: "a""b" in quotes reads as a"b. Any other
                    // quote closes the field.
                    if (at_ < text_.size() && text_[at_] == '"') {
                        value += '"';
                        ++at_;
                        continue;
                    }
                    break;
                }
                if (c == '\n') ++line_;
                value += c;
            }
            if (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '\r' && text_[at_] != '\n')
                throw ValueError("CSV line " + std::to_string(line_) + ": text follows a closing quote.");
            return value;
        }
        while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '\r' && text_[at_] != '\n') {
            if (text_[at_] == '"')
                throw ValueError("CSV line " + std::to_string(line_) + ": a quote inside a field that is not quoted.");
            value += text_[at_++];
        }
        return value;
    }

    // A view, so the text must outlive the reader; the fields returned are copies.
    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t line_ = 1;
};

}  // namespace

std::optional<std::size_t> CsvTable::column(std::string_view name) const {
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i] == name) return i;
    return std::nullopt;
}

CsvTable read_csv(std::string_view text) {
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    // Must come before the split, or the mark would become part of the first column's name.
    if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
    if (!utf8::is_valid(text)) throw ValueError("The CSV text is not valid UTF-8.");
    auto records = CsvReader(text).records();
    CsvTable table;
    if (records.empty()) throw ValueError("The CSV text has no header line.");
    table.columns = std::move(records.front());
    TextSet names;
    for (const auto& name : table.columns)
        if (!names.insert(name).second) throw ValueError("The CSV header names the column '" + name + "' twice.");
    // Starts at 1 because the header, record 0, has been moved out. Blank lines count towards the
    // row number in the message.
    for (std::size_t i = 1; i < records.size(); ++i) {
        auto& record = records[i];
        if (record.size() == 1 && record[0].empty()) continue;  // a blank line
        if (record.size() != table.columns.size())
            throw ValueError("CSV row " + std::to_string(i) + " has " + std::to_string(record.size()) +
                             " fields, the header " + std::to_string(table.columns.size()) + ".");
        table.rows.push_back(std::move(record));
    }
    return table;
}

}  // namespace calyra
