#include "calyra/rendering.h"

#include "api/signature_states.h"
#include "calyra/checker.h"
#include "calyra/errors.h"
#include "calyra/signatures.h"
#include "render/certificate_page.h"
#include "render/embedded_files.h"
#include "support/diagnostics.h"

namespace calyra {

namespace {

// What the page says was checked: "schema", "content rules", "schema and
// content rules", "schema, content and good-practice rules".
std::string checked_description(const CheckMode& mode) {
    std::vector<std::string> names;
    if (mode.schema) names.push_back("schema");
    if (mode.content) names.push_back("content");
    if (mode.practice) names.push_back("good-practice");
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return mode.content || mode.practice ? text + " rules" : text;
}

std::optional<render::PageOptions::Validation> validation_of(const Document& document, const RenderOptions& options) {
    if (!options.checks || *options.checks == CheckMode{}) return std::nullopt;
    if (!options.checker) throw ValueError("showing the checks' findings needs a checker");
    CheckOptions check;
    check.mode = *options.checks;
    check.mode.signature = false;  // the page shows every signature's state anyway
    check.release_setting.clear();
    Report report = options.checker->check(document, check);
    for (auto& finding : report.findings) finding.file.clear();
    return render::PageOptions::Validation{checked_description(check.mode), std::move(report.findings)};
}

// The states of the signatures, as the verifier finds them; none when it
// cannot read the text, and then the page says why.
void add_signature_states(const Document& document, const TrustStore* trust, render::PageOptions& page) {
    // Element names are always written out, so a text without the word
    // holds no signature element and is not read a second time.
    if (document.text().find("Signature") == std::string_view::npos) return;
    try {
        page.signatures = signature_states(verify(document, {trust, false, std::nullopt}));
    } catch (const ValueError& failure) {
        page.signatures_not_verified_because = failure.what();
    }
}

}  // namespace

Page render_page(const Document& document, const RenderOptions& options) {
    diagnostics::silence_all();  // the page marks every unit the library finds fault with
    render::PageOptions page;
    page.language = options.language;
    page.source_name = options.source_name;
    page.validation = validation_of(document, options);
    add_signature_states(document, options.trust, page);
    render::RenderedPage rendered = render::render_certificate(document.text(), page);
    Page result;
    result.html = std::move(rendered.html);
    for (auto& file : rendered.files)
        result.files.push_back({std::move(file.file_name), std::move(file.mime_type), std::move(file.content)});
    if (page.validation) result.findings = std::move(page.validation->findings);
    return result;
}

std::vector<ExtractedFile> extract_files(const std::vector<CarriedFile>& files, const std::filesystem::path& folder) {
    std::vector<render::EmbeddedFile> embedded;
    for (const auto& file : files) embedded.push_back({file.file_name, file.mime_type, file.content, ""});
    std::vector<ExtractedFile> done;
    for (auto& extracted : render::extract_files(embedded, folder))
        done.push_back({std::move(extracted.source_name), std::move(extracted.path), std::move(extracted.failure)});
    return done;
}

}  // namespace calyra
