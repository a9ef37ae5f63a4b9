/*
 * Converts between raw bytes, Base64, PEM, DER and OpenSSL's own objects, so that the signature
 * code can work with owned pointers and standard strings. Parsed objects come back in smart
 * pointers that free them, and buffers OpenSSL allocates are copied into strings before they are
 * released. Failures mostly show as an empty optional, a null pointer or an empty string; only the
 * PEM reader throws. OpenSSL's error queue is shared by the calls of a thread, and
 * take_openssl_error reads and empties it.
 */
#include "signature/openssl_values.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cctype>

#include "calyra/errors.h"

namespace calyra::signature {

std::optional<std::string> base64_decode(std::string_view text) {
    std::string compact;
    compact.reserve(text.size());
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) compact += c;
    // Base64 comes in groups of four characters, each giving three bytes. For "TWE=" the buffer
    // holds 3 bytes, the decoder reports 3, one padding sign is taken off and the 2 bytes "Ma"
    // remain.
    if (compact.size() % 4 != 0) return std::nullopt;
    std::string bytes(compact.size() / 4 * 3, '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                       reinterpret_cast<const unsigned char*>(compact.data()),
                                       static_cast<int>(compact.size()));
    if (length < 0) return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t padding = 0;
    if (!compact.empty() && compact.back() == '=') ++padding;
    if (compact.size() > 1 && compact[compact.size() - 2] == '=') ++padding;
    bytes.resize(static_cast<std::size_t>(length) - padding);
    return bytes;
}

std::string base64_encode(std::string_view bytes) {
    // The extra byte is for the terminating NUL that EVP_EncodeBlock writes; the resize below
    // drops it. Two input bytes need 4 characters, so 5 are reserved.
    std::string text((bytes.size() + 2) / 3 * 4 + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

Certificate certificate_from_der(std::string_view der) {
    // d2i_X509 moves the pointer it is given past what it has read, so it gets a local copy.
    const auto* start = reinterpret_cast<const unsigned char*>(der.data());
    Certificate cert(d2i_X509(nullptr, &start, static_cast<long>(der.size())));
    return cert;
}

Crl crl_from_der(std::string_view der) {
    const auto* start = reinterpret_cast<const unsigned char*>(der.data());
    return Crl(d2i_X509_CRL(nullptr, &start, static_cast<long>(der.size())));
}

OcspResponse ocsp_from_der(std::string_view der) {
    const auto* start = reinterpret_cast<const unsigned char*>(der.data());
    return OcspResponse(d2i_OCSP_RESPONSE(nullptr, &start, static_cast<long>(der.size())));
}

std::vector<Certificate> certificates_from_pem(std::string_view pem, const std::string& what) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                 BIO_free);
    std::vector<Certificate> certs;
    while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) certs.emplace_back(cert);
    // The loop ends when no further certificate can be read, which leaves an error in the queue
    // even after a good text. Cleared here, it cannot be mistaken for the failure of a later call.
    ERR_clear_error();
    if (certs.empty()) throw ValueError(what + " holds no PEM certificate");
    return certs;
}

std::string der_of(X509* cert) {
    unsigned char* der = nullptr;
    // Given a null pointer, i2d_X509 allocates the buffer itself, which must then go back through
    // OPENSSL_free.
    const int length = i2d_X509(cert, &der);
    if (length < 0) return {};
    std::string bytes(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return bytes;
}

std::optional<std::string> digest(std::string_view digest_name, std::string_view bytes) {
    const EVP_MD* md = EVP_get_digestbyname(std::string(digest_name).c_str());
    if (!md) return std::nullopt;
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), value, &length, md, nullptr)) return std::nullopt;
    return std::string(reinterpret_cast<char*>(value), length);
}

std::string subject_of(X509* cert) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    // Without the ESC_MSB flag, characters outside ASCII are kept as they are instead of being
    // written as backslash escapes.
    X509_NAME_print_ex(bio.get(), X509_get_subject_name(cert), 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    // The data still belongs to the BIO, so it is copied before the BIO is freed.
    return std::string(data, static_cast<std::size_t>(length));
}

std::time_t time_of(const ASN1_TIME* time) {
    std::tm parts{};
    // A missing or unreadable time gives 0, which a caller cannot tell from the epoch itself.
    if (!time || !ASN1_TIME_to_tm(time, &parts)) return 0;
    return timegm(&parts);
}

std::string utc_text(std::time_t time) {
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::string take_openssl_error() {
    // Only the newest error becomes text; older ones in the queue are dropped with it. An empty
    // queue gives an empty string.
    const unsigned long code = ERR_peek_last_error();
    std::string text;
    if (code) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        text = buffer;
    }
    ERR_clear_error();
    return text;
}

}  // namespace calyra::signature
