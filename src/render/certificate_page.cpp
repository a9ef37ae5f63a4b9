/*
 * Builds one HTML page, styles included, from the XML text of a certificate. render_certificate
 * decodes the text, insists on the root element, settles the languages and hands the tree to a
 * PageWriter. Its section methods append HTML to strings and share a PageContext, which supplies
 * anchors, language-dependent text and the embedded files. The body is therefore built before the
 * validation section that links into it, although it stands below that section on the page. Text
 * from the certificate is escaped or passed through the context's HTML helpers on its way out.
 */
#include "render/certificate_page.h"

#include "calyra/version.h"
#include "render/certificate_node.h"
#include "render/data_section.h"
#include "render/html_text.h"
#include "render/page_context.h"
#include "render/page_style.h"
#include "calyra/errors.h"
#include "xml/schemaless_reader.h"

namespace calyra::render {

namespace {

// Lets the root be recognised under any prefix: "dcc:digitalCalibrationCertificate" and the bare
// name give the same result.
std::string_view local_name_of(std::string_view qualified) {
    const std::size_t colon = qualified.find(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// Writes the sections of one page in turn; the validation section last,
// when every element that a finding may link to has its anchor.
class PageWriter {
public:
    // Keeps references to the root, context and options, so all three must outlive the writer. The
    // core data is looked up only inside the administrative data; without that element both
    // members stay empty and the sections that need them are skipped or shortened.
    PageWriter(const CertificateNode& root, PageContext& context, const PageOptions& options)
        : root_(root), context_(context), data_(context), options_(options) {
        if (auto admin = root.first_dcc("administrativeData")) {
            admin_ = admin;
            core_ = admin->first_dcc("coreData");
        }
    }

    // Runs the section methods in an order that differs from the order of their output, then joins
    // the pieces. Call it once per writer, since it moves the file list out at the end.
    RenderedPage page() {
        std::string header = this->header();
        std::string body;
        // These calls fix the order of the sections on the page. files() has to come last because
        // it takes the list of embedded files from the context.
        parties(body);
        items(body);
        persons(body);
        statements(body);
        results(body);
        document(body);
        files(body);

        std::string html;
        // A size hint that saves reallocations; the 4096 bytes leave room for the head,
        // validation, signatures and footer, and the string still grows if they need more.
        html.reserve(body.size() + header.size() + PAGE_STYLE.size() + 4096);
        html += "<!DOCTYPE html>\n<html";
        if (!context_.page_language().empty()) html += " lang=\"" + context_.page_language() + "\"";
        // The policy forbids scripts and everything loaded from elsewhere. Only inline styles and
        // data: images are let through, so a section that shows a picture must embed it in the
        // page.
        html += "><head><meta charset=\"utf-8\">"
                "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
                "img-src data:\">"
                "<meta name=\"generator\" content=\"dcc-render " +
                std::string(release_version) + "\"><title>Calibration certificate ";
        append_escaped(html, trimmed(core_text("uniqueIdentifier")));
        html += "</title><style>";
        html += PAGE_STYLE;
        html += "</style></head><body>";
        html += header;
        // Called only now, with the body finished, so that anchor_before can find the anchors of
        // the elements in it.
        html += validation();
        html += signatures();
        html += body;
        html += footer();
        html += "</body></html>\n";
        return {std::move(html), std::move(files_)};
    }

private:
    // Gives an empty view when the certificate has no core data, so callers need no check of their
    // own.
    std::string_view core_text(std::string_view local_name) const { return core_ ? dcc_text(*core_, local_name) : ""; }

    // Expects a value that is already HTML, so callers escape plain text first. An empty value
    // drops the label too, which is how missing elements vanish from the list of facts.
    static void fact(std::string& out, std::string_view label, const std::string& value_html) {
        if (value_html.empty()) return;
        out += "<dt>" + std::string(label) + "</dt><dd>" + value_html + "</dd>";
    }

    // Writes the title block and the identity section. It runs even without administrative data:
    // the heading then shows its placeholder, and only the schema version can still appear as a
    // fact.
    std::string header() {
        std::string out = "<header class=\"page\" id=\"top\"><p class=\"kind\">Digital calibration certificate</p><h1>";
        const std::string_view identifier = trimmed(core_text("uniqueIdentifier"));
        append_escaped(out, identifier.empty() ? std::string_view("(no unique identifier)") : identifier);
        out += "</h1></header><section id=\"identity\"><dl class=\"facts\">";
        fact(out, "Unique identifier", escaped(identifier));
        fact(out, "Release", escaped(trimmed(root_.attribute("schemaVersion"))));
        fact(out, "Issue date", escaped(trimmed(core_text("issueDate"))));
        // With begin A and end B this gives "A – B", the escaped bytes being an en dash in UTF-8.
        // Equal dates are shown once, and an end without a begin stands alone.
        std::string performed(trimmed(core_text("beginPerformanceDate")));
        const std::string_view end = trimmed(core_text("endPerformanceDate"));
        if (!end.empty() && end != performed) performed += (performed.empty() ? "" : " \xE2\x80\x93 ") + std::string(end);
        fact(out, "Performed", escaped(performed));
        fact(out, "Place", escaped(trimmed(core_text("performanceLocation"))));
        fact(out, "Received", escaped(trimmed(core_text("receiptDate"))));
        fact(out, "Country", escaped(trimmed(core_text("countryCodeISO3166_1"))));
        if (admin_) {
            if (auto lab = admin_->first_dcc("calibrationLaboratory"))
                if (auto contact = lab->first_dcc("contact")) fact(out, "Laboratory", context_.text_html(contact->first_dcc("name")));
            if (auto customer = admin_->first_dcc("customer")) fact(out, "Customer", context_.text_html(customer->first_dcc("name")));
            if (auto software = admin_->first_dcc("dccSoftware")) {
                std::string names;
                // Entries are joined with "; " and each release follows its name after a space, so
                // "Calc" with release 2.1 and "Plot" without one become "Calc 2.1; Plot".
                for (const auto& entry : software->dcc("software")) {
                    if (!names.empty()) names += "; ";
                    names += context_.text_html(entry.first_dcc("name"));
                    if (auto release = trimmed(dcc_text(entry, "release")); !release.empty()) names += " " + escaped(release);
                }
                fact(out, "Written with", names);
            }
        }
        out += "</dl>";
        if (core_) data_.identifications(out, core_->first_dcc("identifications"));
        out += "</section>";
        return out;
    }

    // Writes the section when either party is present, each in its own column; with neither,
    // nothing is written.
    void parties(std::string& out) {
        if (!admin_) return;
        const auto lab = admin_->first_dcc("calibrationLaboratory");
        const auto customer = admin_->first_dcc("customer");
        if (!lab && !customer) return;
        out += "<section id=\"parties\"><h2>Laboratory and customer</h2><div class=\"columns\">";
        if (lab) {
            out += "<div" + context_.id_attribute(*lab) + "><h3>Calibration laboratory</h3>";
            if (auto code = trimmed(dcc_text(*lab, "calibrationLaboratoryCode")); !code.empty())
                out += "<p><span class=\"muted\">Code</span> " + escaped(code) + "</p>";
            // The laboratory keeps its contact data in a child element, whereas the customer
            // element is itself the contact and is passed on directly below.
            context_.contact_html(out, lab->first_dcc("contact"));
            out += "</div>";
        }
        if (customer) {
            out += "<div><h3>Customer</h3>";
            context_.contact_html(out, customer);
            out += "</div>";
        }
        out += "</div></section>";
    }

    // Writes what the items element says of the whole set, its name and description, and then one
    // block per item. The heading of a block always appears, with "(no name)" in place of a
    // missing name, while manufacturer and model are left out when absent.
    void items(std::string& out) {
        if (!admin_) return;
        const auto items = admin_->first_dcc("items");
        if (!items) return;
        out += "<section id=\"items\"><h2>Calibration items</h2>";
        if (auto name = items->first_dcc("name")) out += "<p class=\"entry-name\">" + context_.text_html(name) + "</p>";
        context_.rich_html(out, items->first_dcc("description"));
        for (const auto& item : items->dcc("item")) {
            out += "<div class=\"item\"" + context_.id_attribute(item) + "><h3>" +
                   context_.text_html(item.first_dcc("name"), "(no name)") + "</h3>";
            if (auto manufacturer = item.first_dcc("manufacturer"))
                out += "<p><span class=\"muted\">Manufacturer</span> " + context_.text_html(manufacturer->first_dcc("name")) + "</p>";
            if (auto model = trimmed(dcc_text(item, "model")); !model.empty())
                out += "<p><span class=\"muted\">Model</span> " + escaped(model) + "</p>";
            context_.rich_html(out, item.first_dcc("description"));
            data_.identifications(out, item.first_dcc("identifications"));
            out += "</div>";
        }
        out += "</section>";
    }

    void persons(std::string& out) {
        if (!admin_) return;
        const auto persons = admin_->first_dcc("respPersons");
        if (!persons) return;
        out += "<section id=\"persons\"><h2>Responsible persons</h2><ul class=\"entries\">";
        for (const auto& person : persons->dcc("respPerson")) {
            // The name sits one level down, in the person element. When that is missing, an empty
            // optional is passed on so that text_html falls back to "(no name)".
            const auto contact = person.first_dcc("person");
            out += "<li" + context_.id_attribute(person) + "><span class=\"entry-name\">" +
                   context_.text_html(contact ? contact->first_dcc("name") : std::nullopt, "(no name)") + "</span>";
            if (auto role = trimmed(dcc_text(person, "role")); !role.empty()) out += ", " + escaped(role);
            if (trimmed(dcc_text(person, "mainSigner")) == "true") out += " <span class=\"muted\">(main signer)</span>";
            context_.rich_html(out, person.first_dcc("description"));
            out += "</li>";
        }
        out += "</ul></section>";
    }

    // Passes each statement to the DataWriter, which the metadata of a measurement result goes
    // through as well.
    void statements(std::string& out) {
        if (!admin_) return;
        const auto statements = admin_->first_dcc("statements");
        if (!statements) return;
        out += "<section id=\"statements\"><h2>Statements</h2>";
        for (const auto& statement : statements->dcc("statement")) data_.statement(out, statement, 0);
        out += "</section>";
    }

    // One measurement result: its name, description, the methods, software,
    // equipment and conditions it names, then its results.
    void result(std::string& out, const CertificateNode& result) {
        // The id attribute gives the section an anchor, and the fallback text keeps the heading
        // from being empty when the result has no name.
        out += "<section class=\"result\"" + context_.id_attribute(result) + "><h2>" +
               context_.text_html(result.first_dcc("name"), "Measurement result") + "</h2>";
        context_.rich_html(out, result.first_dcc("description"));
        data_.used_methods(out, result.first_dcc("usedMethods"));
        data_.software(out, result.first_dcc("usedSoftware"), "Software");
        data_.equipment(out, result.first_dcc("measuringEquipments"));
        data_.conditions(out, result.first_dcc("influenceConditions"), 0);
        // The nesting is measurementResult, results, result, data. Each inner result becomes a
        // block of its own, and one without data still shows its name and description.
        if (auto results = result.first_dcc("results")) {
            for (const auto& part : results->dcc("result")) {
                out += "<div class=\"result-part\"" + context_.id_attribute(part) + "><h3>" +
                       context_.text_html(part.first_dcc("name"), "Result") + "</h3>";
                context_.rich_html(out, part.first_dcc("description"));
                if (auto data = part.first_dcc("data")) data_.data(out, *data, 0);
                out += "</div>";
            }
        }
        // The metadata entries come after the results and are written in the same form as
        // statements.
        if (auto metadata = result.first_dcc("measurementMetaData"))
            for (const auto& entry : metadata->dcc("metaData")) data_.statement(out, entry, 1);
        out += "</section>";
    }

    // Measurement results hang directly below the root, so they are shown even if the
    // administrative data is missing.
    void results(std::string& out) {
        const auto results = root_.first_dcc("measurementResults");
        if (!results) return;
        const auto each = results->dcc("measurementResult");
        // With no measurementResult child, the container itself is treated as one result, so a
        // name, description or results element placed directly in it still reaches the page.
        if (each.empty()) {
            result(out, *results);  // a certificate out of shape: show what it holds
            return;
        }
        for (const auto& entry : each) result(out, entry);
    }

    // Writes the file attached to the certificate as a whole. It must run before files(), which
    // takes the collected list from the context.
    void document(std::string& out) {
        const auto document = root_.first_dcc("document");
        if (!document) return;
        out += "<section id=\"document\"><h2>Attached document</h2>";
        context_.file_html(out, *document);
        out += "</section>";
    }

    void files(std::string& out) {
        // Stored in the member even when the list is empty, because page() returns it next to the
        // HTML for the caller to use.
        files_ = context_.take_files();
        if (files_.empty()) return;
        out += "<section id=\"files\"><h2>Embedded files</h2><ul class=\"entries\">";
        for (const auto& file : files_) {
            out += "<li>";
            // A file without an anchor is listed as plain text; the same test guards the closing
            // tag so that the two stay paired.
            if (!file.anchor.empty()) out += "<a href=\"#" + file.anchor + "\">";
            // Both branches are made string views because the conditional needs one common type.
            append_escaped(out, file.file_name.empty() ? std::string_view("(no name)") : std::string_view(file.file_name));
            if (!file.anchor.empty()) out += "</a>";
            out += " <span class=\"muted\">(";
            append_escaped(out, file.mime_type);
            out += ")</span></li>";
        }
        out += "</ul><p class=\"muted\">dcc-render --extract FOLDER writes them out.</p></section>";
    }

    // Builds one list entry: a badge with kind and severity, the rule, the reason, the path and
    // the place. The severity also selects the CSS class.
    std::string finding_item(const Finding& finding) {
        std::string out = "<li class=\"sev-" + std::string(severity_name(finding.severity)) + "\"><span class=\"badge\">" +
                          std::string(kind_name(finding.kind)) + " " + std::string(severity_name(finding.severity)) + "</span>";
        // A rule that merely repeats the kind is left out, since the badge already shows it.
        if (!finding.rule.empty() && finding.rule != kind_name(finding.kind)) out += "<code>" + escaped(finding.rule) + "</code> ";
        append_escaped(out, finding.reason);
        if (!finding.path.empty()) out += " <code class=\"path\">" + escaped(finding.path) + "</code>";
        if (finding.line > 0) {
            const std::string place = "line " + std::to_string(finding.line) + ", column " + std::to_string(finding.column);
            const std::string anchor = context_.anchor_before(finding.line, finding.column);
            if (anchor.empty())
                out += " <span class=\"muted\">(" + place + ")</span>";
            else
                out += " <a href=\"#" + anchor + "\">(" + place + ")</a>";
        }
        return out + "</li>";
    }

    std::string validation() {
        std::string out = "<section id=\"validation\"><h2>Validation</h2>";
        // Tells apart two cases that must not look alike: no validation result means nothing was
        // checked, while a result without findings means the check ran and found nothing.
        if (!options_.validation) {
            out += "<p class=\"state none\">Not checked here. dcc-render -m full checks the schema and content rules.</p>";
        } else if (options_.validation->findings.empty()) {
            out += "<p class=\"state ok\">No findings against the " + escaped(options_.validation->checked) + ".</p>";
        } else {
            const auto& findings = options_.validation->findings;
            // Uses the singular for exactly one: "1 finding", "2 findings".
            out += "<p class=\"state bad\">" + std::to_string(findings.size()) +
                   (findings.size() == 1 ? " finding" : " findings") + " against the " +
                   escaped(options_.validation->checked) + ".</p><ol class=\"findings\">";
            for (const auto& finding : findings) out += finding_item(finding);
            out += "</ol>";
        }
        return out + "</section>";
    }

    // Has three outcomes: no section when the certificate has no signatures and the options bring
    // none, a count when signatures exist but no results were given, and a table when results were
    // given.
    std::string signatures() {
        std::size_t signed_count = 0;
        for (const auto& child : root_.all_children())
            if (child.local_name == "Signature") ++signed_count;
        if (signed_count == 0 && options_.signatures.empty()) return "";
        std::string out = "<section id=\"signatures\"><h2>Signatures</h2>";
        // The reason is added only when there is one, as in "2 signatures, not verified here:
        // reason."
        if (options_.signatures.empty()) {
            const std::string& because = options_.signatures_not_verified_because;
            out += "<p class=\"state none\">" + std::to_string(signed_count) +
                   (signed_count == 1 ? " signature, not verified here" : " signatures, not verified here") +
                   (because.empty() ? "" : ": " + escaped(because)) + ".</p>";
        } else {
            out += "<div class=\"table-scroll\"><table><thead><tr><th scope=\"col\">State</th><th scope=\"col\">Signer</th>"
                   "<th scope=\"col\">Signed</th></tr></thead><tbody>";
            // One row per result from the options; the count from the tree is not used here. The
            // valid flag picks the colour class, while the wording comes from the status text.
            for (const auto& signature : options_.signatures) {
                out += "<tr><td><span class=\"state " + std::string(signature.valid ? "ok" : "bad") + "\">" +
                       escaped(signature.status) + "</span></td><td>" + escaped(signature.signer) + "</td><td>" +
                       escaped(signature.signing_time) + "</td></tr>";
            }
            out += "</tbody></table></div>";
        }
        return out + "</section>";
    }

    std::string footer() const {
        std::string out = "<footer class=\"page\"><p>Rendered by dcc-render " + std::string(release_version);
        // The source is left out when the options name none, and the sentence still ends properly.
        if (!options_.source_name.empty()) out += " from " + escaped(options_.source_name);
        out += ". The certificate's XML file is the original; this page shows what it holds.</p></footer>";
        return out;
    }

    const CertificateNode& root_;
    PageContext& context_;
    DataWriter data_;
    const PageOptions& options_;
    // Nodes are small handles into the JSON tree, so these copies stay valid only as long as the
    // tree and the prefixes do.
    std::optional<CertificateNode> admin_;
    std::optional<CertificateNode> core_;
    std::vector<EmbeddedFile> files_;
};

}  // namespace

RenderedPage render_certificate(std::string_view xml_text, const PageOptions& options) {
    // Filled while the text is read and later given to the context, which needs it to match a
    // finding's line and column to an element.
    xml::ElementPositions positions;
    const Json tree = xml::read_schemaless(xml_text, &positions);
    // The decoded tree is an object whose first key is the qualified name of the root element.
    // Both references point into `tree`, which must therefore stay in place until the page is
    // done.
    const auto first = tree.begin();
    const std::string root_name = first.key();
    const Json& root_value = first.value();
    // Only the local name is compared, so the prefix does not matter; any other root, such as a
    // lone measurement result, ends in a ValueError.
    if (local_name_of(root_name) != "digitalCalibrationCertificate")
        throw ValueError("The root element is '" + root_name +
                         "', not 'digitalCalibrationCertificate': only whole certificates are rendered.");
    // Kept in a named variable because every node made from here on stores a pointer to it.
    const Prefixes prefixes = prefixes_of(xml_text, root_name);
    const CertificateNode root(root_value, "/" + root_name, prefixes);
    // Stands in for missing core data when the languages are chosen. It has a name of its own
    // because a node stores the address of its value, not a copy.
    const Json empty = Json::object();
    std::optional<CertificateNode> core;
    if (auto admin = root.first_dcc("administrativeData")) core = admin->first_dcc("coreData");
    // The order of languages is worked out from the requested language and the core data, and has
    // to be settled before the context is made, which takes it over.
    LanguageChoice language(language_order(options.language, core ? *core : CertificateNode(empty, "", prefixes)));

    PageContext context(prefixes, std::move(language), positions);
    return PageWriter(root, context, options).page();
}

}  // namespace calyra::render
