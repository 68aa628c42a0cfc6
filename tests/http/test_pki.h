// Certificates for the local HTTPS test server, made in memory when the test process first needs
// them; no key ever touches the disk or the repository.
#pragma once

#include <memory>
#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace ft::test {

struct Identity {
    std::shared_ptr<X509> cert;
    std::shared_ptr<EVP_PKEY> key;
};

struct TestPki {
    std::string ca_pem;  // the CA the tests trust
    Identity server;  // IP 127.0.0.1, issued by the trusted CA
    Identity wrong_name;  // DNS wrong-name.invalid, issued by the trusted CA
    Identity untrusted;  // IP 127.0.0.1, issued by a CA nobody trusts

    // Made once per process.
    static const TestPki& get();
};

}  // namespace ft::test
