/*
 * Turns certificate tables into the bytes of one XLSX file. xlsx_workbook makes a temporary
 * folder, adds one sheet per table through libxlsxwriter, closes the workbook to finish the file
 * on disk and reads that file back. The folder has to outlive the workbook, because the output and
 * the library's temporary files lie in it. Number cells are stored as doubles with a format
 * derived from their spelling, and failures surface as RuntimeError.
 */
#include "cli/xlsx_tables.h"

#include <stdlib.h>
#include <xlsxwriter.h>

#include <charconv>
#include <filesystem>
#include <map>
#include <memory>

#include "calyra/errors.h"
#include "support/read_file.h"

namespace calyra::cli {

namespace {

// The header takes one of these rows, so a table may have at most 1048575 rows of its own.
constexpr std::size_t max_sheet_rows = 1048576;
constexpr std::size_t max_sheet_columns = 16384;
constexpr std::size_t max_shown_decimals = 30;

// A private folder for the workbook and the library's temporary files,
// removed with them.
class PrivateFolder {
public:
    PrivateFolder() {
        // mkdtemp overwrites the six X characters in place, so the pattern must be a writable
        // string; afterwards it holds the real folder name.
        std::string pattern = (std::filesystem::temp_directory_path() / "calyra-xlsx-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw RuntimeError("Cannot make a temporary folder for the workbook.");
        path_ = pattern;
    }
    ~PrivateFolder() {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

void check(lxw_error error, const std::string& what) {
    if (error != LXW_NO_ERROR) throw RuntimeError("Cannot write the workbook (" + what + "): " + lxw_strerror(error));
}

class Workbook {
public:
    explicit Workbook(const std::filesystem::path& folder) : file_((folder / "tables.xlsx").string()),
                                                            tmpdir_(folder.string()) {
        // The tmpdir option is a plain char pointer, so the folder name is kept in a member that
        // lives as long as the workbook.
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;  // rows go to disk as they are written
        options.tmpdir = tmpdir_.data();
        workbook_ = workbook_new_opt(file_.c_str(), &options);
        if (!workbook_) throw RuntimeError("Cannot make the workbook.");
        bold_ = workbook_add_format(workbook_);
        format_set_bold(bold_);
    }
    // Reached with an open workbook only when close() was not, for example after add_table threw.
    // The result is dropped because a destructor has nowhere to report it.
    ~Workbook() {
        if (workbook_) workbook_close(workbook_);
    }
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    void add_table(const CertificateTable& table, std::size_t number) {
        // Checked before the sheet is added, with one row added for the header: 1048575 rows pass,
        // 1048576 throw. The column limit also keeps the header index within the 16-bit lxw_col_t.
        if (table.row_count + 1 > max_sheet_rows || table.columns.size() > max_sheet_columns)
            throw RuntimeError("Table " + std::to_string(number) + " (" + table.path + ") has " +
                               std::to_string(table.row_count) + " rows and " + std::to_string(table.columns.size()) +
                               " columns; a sheet holds at most " + std::to_string(max_sheet_rows - 1) + " rows and " +
                               std::to_string(max_sheet_columns) + " columns.");
        const std::string name = "Table " + std::to_string(number);
        lxw_worksheet* sheet = workbook_add_worksheet(workbook_, name.c_str());
        if (!sheet) throw RuntimeError("Cannot add the sheet '" + name + "'.");
        for (std::size_t c = 0; c < table.columns.size(); ++c)
            check(worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), table.columns[c].header.c_str(), bold_),
                  name + " header");
        lxw_row_t row = 1;
        std::string text;
        // In constant-memory mode the library cannot go back to an earlier row, so the header
        // comes first and `row` only grows, by one per callback even if the row's cells are all
        // empty.
        table.for_each_row([&](const std::vector<TableCell>& cells) {
            for (std::size_t c = 0; c < cells.size(); ++c) {
                const auto& cell = cells[c];
                // An empty cell is left unwritten; the later cells keep their columns because the
                // index still advances.
                if (cell.text.empty()) continue;
                const auto column = static_cast<lxw_col_t>(c);
                text.assign(cell.text);
                if (cell.is_number) {
                    check(worksheet_write_number(sheet, row, column, number_of(cell.text), format_for(cell.text)),
                          name);
                } else {
                    check(worksheet_write_string(sheet, row, column, text.c_str(), nullptr), name);
                }
            }
            ++row;
        });
    }

    std::string close() {
        // The library writes out the file and frees the workbook here, even on an error. The
        // pointer is therefore cleared before check() can throw, or the destructor would close it
        // a second time.
        lxw_error error = workbook_close(workbook_);
        workbook_ = nullptr;
        check(error, "closing");
        std::optional<std::string> bytes = read_file(file_, std::numeric_limits<std::size_t>::max());
        if (!bytes) throw RuntimeError("Cannot read back the workbook just written.");
        return std::move(*bytes);
    }

private:
    static double number_of(std::string_view text) {
        // from_chars accepts a leading minus but no plus, so "+0.5" is parsed as "0.5".
        if (!text.empty() && text.front() == '+') text.remove_prefix(1);
        double value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        return value;
    }

    // Cells with the same format share one lxw_format, so "0.30" and "1.25" both use the "0.00"
    // entry. The workbook owns the formats; the map only points to them.
    lxw_format* format_for(std::string_view spelling) {
        std::string format = number_format_of(spelling);
        auto found = formats_.find(format);
        if (found != formats_.end()) return found->second;
        lxw_format* made = workbook_add_format(workbook_);
        format_set_num_format(made, format.c_str());
        return formats_.emplace(std::move(format), made).first->second;
    }

    std::string file_;
    std::string tmpdir_;
    lxw_workbook* workbook_ = nullptr;
    lxw_format* bold_ = nullptr;
    std::map<std::string, lxw_format*> formats_;
};

}  // namespace

std::string number_format_of(std::string_view spelling) {
    // For "3.060E2" the exponent is at 5, the mantissa is "3.060" and the point is at 1, which
    // gives 5 - 1 - 1 = 3 decimals and "0.000E+00". Without an exponent the mantissa is the whole
    // spelling.
    const auto exponent = spelling.find_first_of("eE");
    std::string_view mantissa = spelling.substr(0, exponent);
    const auto point = mantissa.find('.');
    std::size_t decimals = point == std::string_view::npos ? 0 : mantissa.size() - point - 1;
    if (decimals > max_shown_decimals) return "General";
    std::string format = decimals == 0 ? "0" : "0." + std::string(decimals, '0');
    if (exponent != std::string_view::npos) format += "E+00";
    return format;
}

std::string xlsx_workbook(const std::vector<CertificateTable>& tables) {
    // Declared before the workbook so that it is destroyed after it: when a table throws, the
    // workbook is closed while its folder still exists.
    PrivateFolder folder;
    Workbook workbook(folder.path());
    for (std::size_t i = 0; i < tables.size(); ++i) workbook.add_table(tables[i], i + 1);
    return workbook.close();
}

}  // namespace calyra::cli
