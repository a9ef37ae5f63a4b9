#pragma once

#include <filesystem>
#include <memory>

namespace calyra::signature {

// The certificates a user trusts as roots of certificate paths: every PEM
// certificate of one file, or of every regular file in one folder (not
// below it).
class TrustAnchors {
public:
    // Throws ValueError when the file or folder cannot be read or holds no
    // certificate.
    static TrustAnchors load(const std::filesystem::path& file_or_folder);

    TrustAnchors(TrustAnchors&&) noexcept;
    TrustAnchors& operator=(TrustAnchors&&) noexcept;
    ~TrustAnchors();

    struct Certificates;
    const Certificates& certificates() const { return *certificates_; }

private:
    explicit TrustAnchors(std::unique_ptr<Certificates> certificates);
    std::unique_ptr<Certificates> certificates_;
};

}  // namespace calyra::signature
