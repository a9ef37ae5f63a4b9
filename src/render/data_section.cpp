#include "render/data_section.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>

#include "render/html_text.h"
#include "render/svg_plot.h"

namespace calyra::render {

namespace {

using Texts = std::vector<std::string_view>;

// A value repeated down a whole column is written in each row only when it
// is this short; a longer one is written once, in the column's head, so
// that no text of the certificate is copied once per row.
constexpr std::size_t MAX_REPEATED_BYTES = 40;

// Tables without a reference quantity get a plot against the row number
// from this many rows on: shorter ones read better as a table alone.
constexpr std::size_t MIN_ROWS_FOR_INDEX_PLOT = 8;

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The items of an XML list value (separated by white space).
Texts list_items(std::string_view text) {
    Texts items;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && is_xml_space(text[at])) ++at;
        const std::size_t start = at;
        while (at < text.size() && !is_xml_space(text[at])) ++at;
        if (at > start) items.push_back(text.substr(start, at - start));
    }
    return items;
}

double number_of(std::string_view text) {
    text = trimmed(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    double value = NAN;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return NAN;
    return value;
}

// "0.95" as "95": a probability written as a percentage, digit by digit so
// that nothing is rounded. Empty for a text that is not a plain decimal.
std::string percent_text(std::string_view text) {
    text = trimmed(text);
    const std::size_t dot = text.find('.');
    std::string whole(text.substr(0, dot)), fraction(dot == std::string_view::npos ? "" : text.substr(dot + 1));
    auto digits = [](const std::string& part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if ((whole.empty() && fraction.empty()) || !digits(whole) || !digits(fraction)) return "";
    while (fraction.size() < 2) fraction += '0';
    whole += fraction.substr(0, 2);
    fraction.erase(0, 2);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    const std::size_t first = whole.find_first_not_of('0');
    whole = first == std::string::npos ? "0" : whole.substr(first);
    return fraction.empty() ? whole : whole + "." + fraction;
}

// One column of a table: one way a quantity states its values (a quantity
// in a hybrid gives one column per representation).
struct Column {
    std::string name_html;
    std::string name_plain;
    Texts values;
    Texts units;  // one for every value, or one per value
    Texts uncertainty, coverage_factor, coverage_probability;
    std::size_t quantity = 0;  // among the quantities of the table
    bool reference = false;
    std::string id;

    bool unit_shared = true;  // one unit for every value, or none

    std::size_t rows() const { return values.size(); }
    bool shared_unit() const { return unit_shared; }
    void settle() {
        unit_shared = std::all_of(units.begin(), units.end(),
                                  [&](std::string_view unit) { return trimmed(unit) == trimmed(units.front()); });
    }
};

// The item of a per-value list at row `i`: a single item stands for every
// row when it is short (see MAX_REPEATED_BYTES).
std::string_view item(const Texts& list, std::size_t i) {
    if (list.size() == 1) return list[0].size() <= MAX_REPEATED_BYTES || i == 0 ? list[0] : std::string_view();
    return i < list.size() ? list[i] : std::string_view();
}

bool repeated_in_head(const Texts& list, std::size_t rows) {
    return list.size() == 1 && rows > 1 && list[0].size() > MAX_REPEATED_BYTES;
}

// "(k = 2, 95 %)" for a coverage factor and probability; "" with neither.
std::string coverage_text(std::string_view factor, std::string_view probability) {
    std::string parts;
    factor = trimmed(factor);
    probability = trimmed(probability);
    if (!factor.empty()) parts = "k = " + escaped(factor);
    if (!probability.empty()) {
        if (!parts.empty()) parts += ", ";
        const std::string percent = percent_text(probability);
        parts += percent.empty() ? "p = " + escaped(probability) : percent + "\xC2\xA0%";
    }
    return parts.empty() ? "" : " (" + parts + ")";
}

// Whether a quantity's refType names it the reference its list runs along.
bool is_reference(std::string_view ref_type) {
    for (std::string_view token : list_items(ref_type)) {
        std::string lower(token);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.find("referencevalue") != std::string::npos || lower.find("nominalvalue") != std::string::npos ||
            lower.find("tableindex") != std::string::npos)
            return true;
    }
    return false;
}

// Reads the columns of one quantity.
class ColumnReader {
public:
    ColumnReader(PageContext& context, std::vector<Column>& columns) : context_(context), columns_(columns) {}

    void quantity(const CertificateNode& quantity, std::size_t index) {
        base_ = Column();
        base_.quantity = index;
        base_.reference = is_reference(quantity.attribute("refType"));
        std::string fallback = "Quantity " + std::to_string(index + 1);
        if (auto label = quantity.first_si("real")) {
            if (auto text = trimmed(label->first_si("label") ? label->first_si("label")->text() : ""); !text.empty())
                fallback = std::string(text);
        }
        base_.name_html = context_.text_html(quantity.first_dcc("name"), fallback);
        base_.name_plain = context_.plain_text(quantity.first_dcc("name"), fallback);
        const std::size_t before = columns_.size();
        value_forms(quantity);
        if (auto no_quantity = quantity.first_dcc("noQuantity")) {
            Column& column = add();
            column.values.push_back(context_.keep(context_.plain_text(no_quantity)));
        }
        if (auto chars = quantity.first_dcc("charsXMLList")) add().values = list_items(chars->text());
        if (columns_.size() == before) add();  // named, without values
    }

private:
    Column& add() { return columns_.emplace_back(base_); }

    // si:real, si:realListXMLList, si:list, si:constant, si:complex and
    // si:hybrid (which holds several of them) under `element`.
    void value_forms(const CertificateNode& element) {
        for (const auto& real : element.si("real")) this->real(add(), real);
        for (const auto& list : element.si("realListXMLList")) real_list(add(), list);
        for (const auto& list : element.si("list")) real_sequence(add(), list);
        for (const auto& constant : element.si("constant")) {
            Column& column = add();
            column.values.push_back(trimmed(dcc_or_si_text(constant, "value")));
            column.units.push_back(dcc_or_si_text(constant, "unit"));
        }
        for (const auto& complex : element.si("complex")) this->complex(add(), complex);
        for (const auto& hybrid : element.si("hybrid")) value_forms(hybrid);
    }

    static std::string_view dcc_or_si_text(const CertificateNode& element, std::string_view name) {
        auto found = element.first_si(name);
        return found ? found->text() : std::string_view();
    }

    void real(Column& column, const CertificateNode& real) {
        column.values.push_back(trimmed(dcc_or_si_text(real, "value")));
        column.units.push_back(dcc_or_si_text(real, "unit"));
        std::string_view uncertainty, factor, probability;
        if (auto expanded = real.first_si("expandedUnc")) {
            uncertainty = dcc_or_si_text(*expanded, "uncertainty");
            factor = dcc_or_si_text(*expanded, "coverageFactor");
            probability = dcc_or_si_text(*expanded, "coverageProbability");
        } else if (auto univariate = real.first_si("measurementUncertaintyUnivariate")) {
            if (auto expanded = univariate->first_si("expandedMU")) {
                uncertainty = dcc_or_si_text(*expanded, "valueExpandedMU");
                factor = dcc_or_si_text(*expanded, "coverageFactor");
                probability = dcc_or_si_text(*expanded, "coverageProbability");
            }
        }
        column.uncertainty.push_back(trimmed(uncertainty));
        column.coverage_factor.push_back(trimmed(factor));
        column.coverage_probability.push_back(trimmed(probability));
    }

    void real_list(Column& column, const CertificateNode& list) {
        column.values = list_items(dcc_or_si_text(list, "valueXMLList"));
        column.units = list_items(dcc_or_si_text(list, "unitXMLList"));
        std::optional<CertificateNode> expanded = list.first_si("expandedUncXMLList");
        std::string_view uncertainty_name = "uncertaintyXMLList";
        if (!expanded) {
            if (auto univariate = list.first_si("measurementUncertaintyUnivariateXMLList")) {
                expanded = univariate->first_si("expandedMUXMLList");
                uncertainty_name = "valueExpandedMUXMLList";
            }
        }
        if (expanded) {
            column.uncertainty = list_items(dcc_or_si_text(*expanded, uncertainty_name));
            column.coverage_factor = list_items(dcc_or_si_text(*expanded, "coverageFactorXMLList"));
            column.coverage_probability = list_items(dcc_or_si_text(*expanded, "coverageProbabilityXMLList"));
        }
    }

    // An si:list of si:real elements: one value per element.
    void real_sequence(Column& column, const CertificateNode& list) {
        std::string_view shared_unit;
        if (auto unit = list.first_si("listUnit")) shared_unit = unit->text();
        for (const auto& real : list.si("real")) {
            this->real(column, real);
            if (trimmed(column.units.back()).empty()) column.units.back() = shared_unit;
        }
    }

    void complex(Column& column, const CertificateNode& complex) {
        std::string text;
        if (auto real = complex.first_si("valueReal")) {
            const std::string_view imaginary = dcc_or_si_text(complex, "valueImag");
            text = std::string(trimmed(real->text())) + " + " + std::string(trimmed(imaginary)) + "\xE2\x80\x89i";
        } else {
            text = std::string(trimmed(dcc_or_si_text(complex, "valueMagnitude"))) + " \xE2\x88\xA0 " +
                   std::string(trimmed(dcc_or_si_text(complex, "valuePhase"))) + " " +
                   std::string(trimmed(dcc_or_si_text(complex, "unitPhase")));
        }
        column.values.push_back(context_.keep(std::move(text)));
        column.units.push_back(dcc_or_si_text(complex, "unit"));
    }

    PageContext& context_;
    std::vector<Column>& columns_;
    Column base_;
};

std::string head_cell(PageContext& context, const Column& column, std::size_t rows) {
    std::string cell = "<th scope=\"col\"" + column.id + ">" + column.name_html;
    if (!column.units.empty() && (column.shared_unit() || rows <= 1)) {
        const std::string& label = context.units().label(column.units.front());
        if (!label.empty()) cell += "<span class=\"u\">" + label + "</span>";
    }
    if (repeated_in_head(column.uncertainty, rows) || repeated_in_head(column.coverage_factor, rows) ||
        repeated_in_head(column.coverage_probability, rows)) {
        cell += "<span class=\"unc\">\xC2\xB1 " + escaped(column.uncertainty.empty() ? "" : column.uncertainty[0]) +
                coverage_text(column.coverage_factor.empty() ? "" : column.coverage_factor[0],
                              column.coverage_probability.empty() ? "" : column.coverage_probability[0]) +
                " for every value</span>";
    }
    return cell + "</th>";
}

void value_cell(std::string& out, PageContext& context, const Column& column, std::size_t row, std::size_t rows) {
    out += "<td>";
    append_escaped(out, item(column.values, row));
    if (rows > 1 && !column.units.empty() && !column.shared_unit()) {
        const std::string& label = context.units().label(item(column.units, row));
        if (!label.empty()) out += "\xC2\xA0" + label;
    }
    const std::string_view uncertainty = trimmed(item(column.uncertainty, row));
    if (!uncertainty.empty() && !repeated_in_head(column.uncertainty, rows)) {
        out += " <span class=\"unc\">\xC2\xB1\xC2\xA0";
        append_escaped(out, uncertainty);
        out += coverage_text(item(column.coverage_factor, row), item(column.coverage_probability, row)) + "</span>";
    }
    out += "</td>";
}

// The axis label of a column: "name / unit".
std::string axis_label(const Column& column) {
    if (column.units.empty()) return column.name_plain;
    std::string unit = readable_unit(column.units.front());
    if (unit.empty()) unit = std::string(trimmed(column.units.front()));
    return unit.empty() ? column.name_plain : column.name_plain + " / " + unit;
}

std::vector<double> numbers(const Texts& texts, std::size_t rows) {
    std::vector<double> values(rows, NAN);
    for (std::size_t i = 0; i < rows; ++i) {
        if (texts.size() == 1)
            values[i] = number_of(texts[0]);
        else if (i < texts.size())
            values[i] = number_of(texts[i]);
    }
    return values;
}

// Plots of each quantity's first column against the reference column (or
// the row number for long tables without one).
std::string plots(const std::vector<const Column*>& group, std::string_view caption) {
    const std::size_t rows = group.front()->rows();
    if (rows < 2) return "";
    const Column* reference = nullptr;
    for (const Column* column : group)
        if (column->reference && column->shared_unit()) {
            reference = column;
            break;
        }
    if (!reference && rows < MIN_ROWS_FOR_INDEX_PLOT) return "";

    PlotData base;
    base.x_label = reference ? axis_label(*reference) : "Row";
    if (reference) {
        base.x = numbers(reference->values, rows);
    } else {
        for (std::size_t i = 0; i < rows; ++i) base.x.push_back(static_cast<double>(i + 1));
    }
    std::string svg;
    std::vector<bool> plotted;
    for (const Column* column : group) {
        if (reference && column->quantity == reference->quantity) continue;
        if (column->quantity < plotted.size() && plotted[column->quantity]) continue;
        if (!column->shared_unit()) continue;
        if (plotted.size() <= column->quantity) plotted.resize(column->quantity + 1);
        plotted[column->quantity] = true;

        PlotData data = base;
        data.y_label = axis_label(*column);
        data.y = numbers(column->values, rows);
        data.error = numbers(column->uncertainty, rows);
        data.title = column->name_plain + (reference ? " against " + reference->name_plain : "");
        if (!caption.empty()) data.title = std::string(caption) + ": " + data.title;
        const std::string plot = svg_plot(data);
        if (!plot.empty()) svg += "<figure class=\"plot\">" + plot + "<figcaption>" + escaped(data.title) + "</figcaption></figure>";
    }
    return svg;
}

}  // namespace

void DataWriter::quantities(std::string& out, const std::vector<CertificateNode>& quantities, std::string_view caption,
                            int depth) {
    if (quantities.empty()) return;
    std::vector<Column> columns;
    ColumnReader reader(context_, columns);
    for (std::size_t i = 0; i < quantities.size(); ++i) {
        const std::size_t first = columns.size();
        reader.quantity(quantities[i], i);
        columns[first].id = context_.id_attribute(quantities[i]);
    }
    for (auto& column : columns) column.settle();

    // Columns of the same length form one table, so that every cell holds
    // a value of the certificate and none is padding.
    std::vector<std::vector<const Column*>> groups;
    std::map<std::size_t, std::size_t> group_of_rows;
    for (const auto& column : columns) {
        auto [found, added] = group_of_rows.try_emplace(column.rows(), groups.size());
        if (added) groups.emplace_back();
        groups[found->second].push_back(&column);
    }
    for (const auto& group : groups) {
        const std::size_t rows = group.front()->rows();
        out += "<div class=\"table-scroll\"><table class=\"values\">";
        if (!caption.empty()) out += "<caption>" + escaped(caption) + "</caption>";
        out += "<thead><tr>";
        for (const Column* column : group) out += head_cell(context_, *column, rows);
        out += "</tr></thead><tbody>";
        for (std::size_t row = 0; row < std::max<std::size_t>(rows, 1); ++row) {
            out += "<tr>";
            for (const Column* column : group) value_cell(out, context_, *column, row, rows);
            out += "</tr>";
        }
        out += "</tbody></table></div>";
        out += plots(group, caption);
    }

    // What the quantities say beyond their values.
    for (const auto& quantity : quantities) {
        std::string about;
        context_.rich_html(about, quantity.first_dcc("description"));
        accompanying(about, quantity, depth);
        if (about.empty()) continue;
        out += "<div class=\"about\"><p class=\"about-name\">" +
               context_.text_html(quantity.first_dcc("name"), "Quantity") + "</p>" + about + "</div>";
    }
}

void DataWriter::data(std::string& out, const CertificateNode& data, int depth) {
    if (depth > MAX_SHOWN_DEPTH) {
        out += "<p class=\"muted\">(Nested too deeply to be shown.)</p>";
        return;
    }
    bool quantities_written = false;
    for (const auto& child : data.all_children()) {
        if (child.in_si) continue;
        if (child.local_name == "text") {
            context_.rich_html(out, child.node);
        } else if (child.local_name == "formula") {
            context_.formula_html(out, child.node);
        } else if (child.local_name == "byteData") {
            context_.file_html(out, child.node);
        } else if (child.local_name == "xml") {
            out += "<p class=\"muted\">(XML content, not shown.)</p>";
        } else if (child.local_name == "quantity" && !quantities_written) {
            quantities_written = true;
            this->quantities(out, data.dcc("quantity"), "", depth + 1);
        } else if (child.local_name == "list") {
            list(out, child.node, depth + 1);
        }
    }
}

void DataWriter::list(std::string& out, const CertificateNode& list, int depth) {
    if (depth > MAX_SHOWN_DEPTH) {
        out += "<p class=\"muted\">(A list nested too deeply to be shown.)</p>";
        return;
    }
    const std::string caption = context_.plain_text(list.first_dcc("name"));
    out += "<div class=\"list\"" + context_.id_attribute(list) + ">";
    if (!caption.empty()) out += "<h4 class=\"list-name\">" + context_.text_html(list.first_dcc("name")) + "</h4>";
    context_.rich_html(out, list.first_dcc("description"));
    if (auto time = list.first_dcc("dateTime")) out += "<p><span class=\"muted\">Time</span> " + escaped(trimmed(time->text())) + "</p>";
    if (auto times = list.first_dcc("dateTimeXMLList"))
        out += "<p><span class=\"muted\">Times</span> " + escaped(trimmed(times->text())) + "</p>";
    quantities(out, list.dcc("quantity"), caption, depth);
    for (const auto& nested : list.dcc("list")) this->list(out, nested, depth + 1);
    accompanying(out, list, depth);
    out += "</div>";
}

void DataWriter::statement(std::string& out, const CertificateNode& statement, int depth) {
    if (depth > MAX_SHOWN_DEPTH) {
        out += "<p class=\"muted\">(Nested too deeply to be shown.)</p>";
        return;
    }
    out += "<div class=\"statement\"" + context_.id_attribute(statement) + ">";
    if (auto name = statement.first_dcc("name")) out += "<p class=\"statement-name\">" + context_.text_html(name) + "</p>";
    context_.rich_html(out, statement.first_dcc("description"));
    context_.rich_html(out, statement.first_dcc("declaration"));
    std::string facts;
    auto fact = [&](std::string_view label, std::string_view local_name) {
        for (const auto& value : statement.dcc(local_name)) {
            if (trimmed(value.text()).empty()) continue;
            facts += "<dt>" + std::string(label) + "</dt><dd>" + escaped(trimmed(value.text())) + "</dd>";
        }
    };
    fact("Norm", "norm");
    fact("Reference", "reference");
    fact("Convention", "convention");
    fact("Traceable", "traceable");
    fact("Country", "countryCodeISO3166_1");
    fact("Valid", "valid");
    fact("Valid", "validXMLList");
    fact("Date", "date");
    fact("Period", "period");
    fact("Conformity", "conformity");
    fact("Conformity", "conformityXMLList");
    fact("Non-SI unit", "nonSIUnit");
    fact("Non-SI definition", "nonSIDefinition");
    fact("Link", "link");
    if (auto authority = statement.first_dcc("respAuthority"))
        facts += "<dt>Responsible authority</dt><dd>" + context_.text_html(authority->first_dcc("name")) + "</dd>";
    if (!facts.empty()) out += "<dl class=\"facts\">" + facts + "</dl>";
    if (auto data = statement.first_dcc("data")) this->data(out, *data, depth + 1);
    out += "</div>";
}

void DataWriter::accompanying(std::string& out, const CertificateNode& element, int depth) {
    used_methods(out, element.first_dcc("usedMethods"));
    software(out, element.first_dcc("usedSoftware"), "Software");
    equipment(out, element.first_dcc("measuringEquipments"));
    conditions(out, element.first_dcc("influenceConditions"), depth);
    if (auto metadata = element.first_dcc("measurementMetaData")) {
        for (const auto& entry : metadata->dcc("metaData")) statement(out, entry, depth + 1);
    }
}

void DataWriter::used_methods(std::string& out, const std::optional<CertificateNode>& methods) {
    if (!methods) return;
    out += "<div class=\"block\"" + context_.id_attribute(*methods) + "><h4>Methods</h4><ul class=\"entries\">";
    for (const auto& method : methods->dcc("usedMethod")) {
        out += "<li" + context_.id_attribute(method) + "><p class=\"entry-name\">" + context_.text_html(method.first_dcc("name")) + "</p>";
        context_.rich_html(out, method.first_dcc("description"));
        for (std::string_view local : {"norm", "reference"})
            for (const auto& value : method.dcc(local))
                out += "<p><span class=\"muted\">" + std::string(local == "norm" ? "Norm" : "Reference") + "</span> " +
                       escaped(trimmed(value.text())) + "</p>";
        out += "</li>";
    }
    out += "</ul></div>";
}

void DataWriter::software(std::string& out, const std::optional<CertificateNode>& software, std::string_view title) {
    if (!software) return;
    out += "<div class=\"block\"" + context_.id_attribute(*software) + "><h4>" + std::string(title) + "</h4><ul class=\"entries\">";
    for (const auto& entry : software->dcc("software")) {
        out += "<li>" + context_.text_html(entry.first_dcc("name"));
        if (auto release = trimmed(dcc_text(entry, "release")); !release.empty()) out += " " + escaped(release);
        if (auto type = trimmed(dcc_text(entry, "type")); !type.empty()) out += " <span class=\"muted\">(" + escaped(type) + ")</span>";
        context_.rich_html(out, entry.first_dcc("description"));
        out += "</li>";
    }
    out += "</ul></div>";
}

void DataWriter::identifications(std::string& out, const std::optional<CertificateNode>& identifications) {
    if (!identifications) return;
    const auto entries = identifications->dcc("identification");
    if (entries.empty()) return;
    out += "<div class=\"table-scroll\"><table class=\"identifications\"><thead><tr><th scope=\"col\">Identification</th>"
           "<th scope=\"col\">Value</th><th scope=\"col\">Issuer</th></tr></thead><tbody>";
    for (const auto& entry : entries) {
        out += "<tr><td>" + context_.text_html(entry.first_dcc("name")) + "</td><td>" + escaped(trimmed(dcc_text(entry, "value"))) +
               "</td><td>" + escaped(trimmed(dcc_text(entry, "issuer"))) + "</td></tr>";
    }
    out += "</tbody></table></div>";
}

void DataWriter::equipment(std::string& out, const std::optional<CertificateNode>& equipments) {
    if (!equipments) return;
    out += "<div class=\"block\"" + context_.id_attribute(*equipments) + "><h4>Measuring equipment</h4><ul class=\"entries\">";
    for (const auto& entry : equipments->dcc("measuringEquipment")) {
        out += "<li" + context_.id_attribute(entry) + "><p class=\"entry-name\">" + context_.text_html(entry.first_dcc("name")) + "</p>";
        if (auto manufacturer = entry.first_dcc("manufacturer"))
            out += "<p><span class=\"muted\">Manufacturer</span> " + context_.text_html(manufacturer->first_dcc("name")) + "</p>";
        if (auto model = trimmed(dcc_text(entry, "model")); !model.empty())
            out += "<p><span class=\"muted\">Model</span> " + escaped(model) + "</p>";
        context_.rich_html(out, entry.first_dcc("description"));
        if (auto certificate = entry.first_dcc("certificate")) {
            out += "<p><span class=\"muted\">Certificate</span> " + context_.text_html(certificate->first_dcc("referral")) + " " +
                   escaped(trimmed(dcc_text(*certificate, "referralID"))) + "</p>";
        }
        identifications(out, entry.first_dcc("identifications"));
        out += "</li>";
    }
    out += "</ul></div>";
}

void DataWriter::conditions(std::string& out, const std::optional<CertificateNode>& conditions, int depth) {
    if (!conditions) return;
    out += "<div class=\"block\"" + context_.id_attribute(*conditions) + "><h4>Influence conditions</h4>";
    for (const auto& condition : conditions->dcc("influenceCondition")) {
        out += "<div class=\"condition\"" + context_.id_attribute(condition) + "><p class=\"entry-name\">" +
               context_.text_html(condition.first_dcc("name")) + "</p>";
        context_.rich_html(out, condition.first_dcc("description"));
        if (auto status = trimmed(dcc_text(condition, "status")); !status.empty())
            out += "<p><span class=\"muted\">Status</span> " + escaped(status) + "</p>";
        if (auto data = condition.first_dcc("data")) this->data(out, *data, depth + 1);
        out += "</div>";
    }
    out += "</div>";
}

}  // namespace calyra::render
