// The TLS files of the bridge, checked before it starts: a file it cannot read, or a key that
// does not match its certificate, is a configuration error (exit 3), not a broker to retry.
#pragma once

#include <optional>
#include <string>

namespace zeloe::cli::bridge {

// Why the certificate authority, the client's certificate and its key (each may be empty:
// not given) cannot serve, or nothing.
std::optional<std::string> TlsFilesProblem(const std::string& caFile, const std::string& certFile,
                                           const std::string& keyFile);

}  // namespace zeloe::cli::bridge
