#include <gtest/gtest.h>

#include <filesystem>

#include "common/corpus_release.h"
#include "common/temp_dir.h"
#include "render/certificate_page.h"
#include "support/diagnostics.h"

namespace calyra::render {
namespace {

namespace fs = std::filesystem;
using calyra::testing::corpus_dir;
using calyra::testing::read_file;

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++found;
    return found;
}

// Renders a corpus certificate and checks that every list became a table,
// that a table stands wherever a quantity does, and that nothing from the
// certificate turned into markup.
void expect_rendered(const fs::path& file, std::size_t plots_at_least) {
    SCOPED_TRACE(file.string());
    diagnostics::silence_all();
    std::string xml = read_file(file);
    std::erase(xml, '\r');
    const RenderedPage page = render_certificate(xml, {});
    const std::string& html = page.html;
    EXPECT_TRUE(html.starts_with("<!DOCTYPE html>"));
    EXPECT_TRUE(html.ends_with("</body></html>\n"));
    EXPECT_GE(count(html, "<table class=\"values\">"), count(xml, "<dcc:list"));
    EXPECT_GE(count(html, "<svg class=\"plot\""), plots_at_least);
    EXPECT_EQ(count(html, "<svg"), count(html, "<svg class=\"plot\""));
    EXPECT_EQ(html.find("<script"), std::string::npos);
}

TEST(CorpusRender, Release31CertificatesRenderWithEveryTableAndPlot) {
    for (const auto& certificate : calyra::testing::CORPUS_CERTIFICATES) {
        // Every one of them has a list that runs along a reference value.
        expect_rendered(calyra::testing::certificates_dir() / certificate.file, 1);
    }
}

TEST(CorpusRender, Release33CertificatesRender) {
    if (corpus_dir().empty())
        GTEST_SKIP() << "CALYRA_CORPUS is not set: the 3.3.0 certificates state no licence and are read only from there";
    const fs::path folder = corpus_dir() / "dcc-current";
    if (!fs::is_directory(folder)) GTEST_SKIP() << folder << " is missing";
    for (const char* name : {"generated_mass_3.3.0.xml", "filled_3.3.0.xml", "dcc_example_3.2.0.xml"})
        expect_rendered(folder / name, 0);
}

}  // namespace
}  // namespace calyra::render
