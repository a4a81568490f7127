#include "tls_files.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <fstream>
#include <memory>

namespace zeloe::cli::bridge {
namespace {

// The reason of OpenSSL's latest error, as it words it.
std::string OpenSslReason() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
    return reason != nullptr ? reason : "unknown reason";
}

}  // namespace

std::optional<std::string> TlsFilesProblem(const std::string& caFile, const std::string& certFile,
                                           const std::string& keyFile) {
    for (const auto& [option, path] :
         {std::pair{"--cafile", &caFile}, std::pair{"--cert", &certFile},
          std::pair{"--key", &keyFile}}) {
        if (path->empty()) continue;
        if (!std::ifstream(*path, std::ios::binary))
            return std::string(option) + " " + *path + ": cannot be read";
    }
    if (caFile.empty()) return std::nullopt;
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()),
                                                              &SSL_CTX_free);
    if (!context) return "TLS: " + OpenSslReason();
    if (SSL_CTX_load_verify_locations(context.get(), caFile.c_str(), nullptr) != 1)
        return "--cafile " + caFile + " holds no certificate: " + OpenSslReason();
    if (certFile.empty()) return std::nullopt;
    std::unique_ptr<BIO, decltype(&BIO_free)> certBio(BIO_new_file(certFile.c_str(), "r"),
                                                      &BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(
        certBio ? PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr) : nullptr,
        &X509_free);
    if (!certificate) return "--cert " + certFile + " holds no certificate: " + OpenSslReason();
    std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(BIO_new_file(keyFile.c_str(), "r"), &BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        keyBio ? PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr) : nullptr,
        &EVP_PKEY_free);
    if (!key) return "--key " + keyFile + " holds no private key: " + OpenSslReason();
    if (X509_check_private_key(certificate.get(), key.get()) != 1)
        return "--key " + keyFile + " does not belong to the certificate " + certFile;
    return std::nullopt;
}

}  // namespace zeloe::cli::bridge
