/*
 * Reads PEM certificates from disk into the roots that certificate paths are checked against. A
 * single file and a folder both go through add_certificates; the file's error reaches the caller,
 * while a folder skips files that fail and throws only when none gave a certificate.
 */
#include "signature/trust_anchors.h"

#include <algorithm>
#include <system_error>

#include "signature/certificate_path.h"
#include "calyra/errors.h"
#include "support/read_file.h"

namespace calyra::signature {

namespace {

void add_certificates(const std::filesystem::path& file, std::vector<Certificate>& into) {
    const auto text = read_file(file.string());
    if (!text) throw ValueError("the trust anchors '" + file.string() + "' cannot be read");
    for (auto& cert : certificates_from_pem(*text, "the trust anchor file '" + file.string() + "'"))
        into.push_back(std::move(cert));
}

}  // namespace

// The special members are defined here because unique_ptr needs Certificates to be a complete
// type. A moved-from object holds null, so certificates() must not be called on it.
TrustAnchors::TrustAnchors(std::unique_ptr<Certificates> certificates) : certificates_(std::move(certificates)) {}
TrustAnchors::TrustAnchors(TrustAnchors&&) noexcept = default;
TrustAnchors& TrustAnchors::operator=(TrustAnchors&&) noexcept = default;
TrustAnchors::~TrustAnchors() = default;

TrustAnchors TrustAnchors::load(const std::filesystem::path& file_or_folder) {
    auto certificates = std::make_unique<Certificates>();
    std::error_code error;
    // A path that does not exist is no directory either, so it takes the file branch and fails
    // there as unreadable.
    if (!std::filesystem::is_directory(file_or_folder, error)) {
        add_certificates(file_or_folder, certificates->anchors);
        return TrustAnchors(std::move(certificates));
    }
    std::filesystem::directory_iterator entries(file_or_folder, error);
    if (error) throw ValueError("the trust anchor folder '" + file_or_folder.string() + "' cannot be read");
    std::vector<std::filesystem::path> files;
    for (const auto& entry : entries)
        if (entry.is_regular_file(error)) files.push_back(entry.path());
    // Directory order is unspecified; sorting keeps the anchors in the same order on each run.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        // Other files (notes, keys, CRLs) may share the folder.
        try {
            add_certificates(file, certificates->anchors);
        } catch (const ValueError&) {
        }
    }
    if (certificates->anchors.empty())
        throw ValueError("the trust anchor folder '" + file_or_folder.string() + "' holds no PEM certificate");
    return TrustAnchors(std::move(certificates));
}

}  // namespace calyra::signature
