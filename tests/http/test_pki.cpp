/*
 * Builds the test PKI with OpenSSL entirely in memory. make_key gives each identity a fresh P-256
 * key; make_cert sets the serial, a validity window, the subject and issuer names and the v3
 * extensions, then signs; to_pem serialises the trusted CA for the tests. make_pki issues a
 * trusted CA and a second, unrelated CA, then three leaf identities from them. TestPki::get builds
 * that set once per process, and check turns every failed OpenSSL step into an exception.
 */
#include "http/test_pki.h"

#include <stdexcept>
#include <utility>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace ft::test {
namespace {

// A failed step throws with its name, so a broken setup stops the test instead of yielding a
// half-built certificate.
void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

// The shared_ptr frees the key with EVP_PKEY_free, so copies of an Identity share one key.
std::shared_ptr<EVP_PKEY> make_key() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    check(key != nullptr, "EVP_EC_gen");
    return {key, EVP_PKEY_free};
}

void add_extension(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
    // With no config database, the value string is parsed directly, and ctx supplies the
    // certificates that "hash" and "keyid:always" take their keys from.
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
    check(ext != nullptr, "X509V3_EXT_conf_nid");
    const int added = X509_add_ext(cert, ext, -1);
    // The extension is freed whether or not adding it worked, before the result is checked, so a
    // throw leaks nothing.
    X509_EXTENSION_free(ext);
    check(added == 1, "X509_add_ext");
}

// A certificate for `key`, named `common_name`, signed by `issuer` (self-signed when it has none).
Identity make_cert(const char* common_name, const char* alt_name, bool is_ca, long serial, const Identity* issuer) {
    Identity id{nullptr, make_key()};
    id.cert.reset(X509_new(), X509_free);
    X509* cert = id.cert.get();
    check(cert != nullptr, "X509_new");
    // Version value 2 is X.509 v3, which the extensions below need.
    check(X509_set_version(cert, 2) == 1, "X509_set_version");
    check(ASN1_INTEGER_set(X509_get_serialNumber(cert), serial) == 1, "serial");
    // Valid from one hour ago to 7 * 24 * 3600 = 604800 seconds ahead.
    check(X509_gmtime_adj(X509_getm_notBefore(cert), -3600) != nullptr, "notBefore");
    check(X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600) != nullptr, "notAfter");
    check(X509_set_pubkey(cert, id.key.get()) == 1, "X509_set_pubkey");
    X509_NAME* name = X509_get_subject_name(cert);
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1,
                                     -1, 0) == 1,
          "CN");
    // Without an issuer the certificate names and signs itself: its issuer name is its own
    // subject, and its own key signs it.
    X509* issuer_cert = issuer ? issuer->cert.get() : cert;
    EVP_PKEY* issuer_key = issuer ? issuer->key.get() : id.key.get();
    check(X509_set_issuer_name(cert, X509_get_subject_name(issuer_cert)) == 1, "issuer");

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Set after the public key is in place, because the "hash" key identifier is taken from it;
    // when self-signed, issuer and subject are the same certificate.
    X509V3_set_ctx(&ctx, issuer_cert, cert, nullptr, nullptr, 0);
    add_extension(cert, &ctx, NID_subject_key_identifier, "hash");
    if (is_ca) {
        add_extension(cert, &ctx, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        // Only leaves carry the authority key identifier; "keyid:always" needs the issuer's
        // subject key identifier, which every certificate made here gets from the line above.
        add_extension(cert, &ctx, NID_authority_key_identifier, "keyid:always");
        add_extension(cert, &ctx, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(cert, &ctx, NID_key_usage, "critical,digitalSignature");
        add_extension(cert, &ctx, NID_ext_key_usage, "serverAuth");
        // alt_name is read only for leaves; the CAs pass nullptr and never reach this.
        add_extension(cert, &ctx, NID_subject_alt_name, alt_name);
    }
    // X509_sign returns the signature size, so anything above zero is success.
    check(X509_sign(cert, issuer_key, EVP_sha256()) > 0, "X509_sign");
    return id;
}

std::string to_pem(X509* cert) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    check(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "PEM_write_bio_X509");
    char* data = nullptr;
    // The data pointer points into the BIO's buffer; the string copies it before the BIO is freed.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

TestPki make_pki() {
    // Both CAs have the same shape and serial and differ only in name and key, so a client that
    // trusts ca_pem rejects anything rogue signs.
    const Identity ca = make_cert("Ferntracker Test CA", nullptr, true, 1, nullptr);
    const Identity rogue = make_cert("Untrusted Test CA", nullptr, true, 1, nullptr);
    TestPki pki;
    pki.ca_pem = to_pem(ca.cert.get());
    pki.server = make_cert("127.0.0.1", "IP:127.0.0.1", false, 2, &ca);
    pki.wrong_name = make_cert("wrong-name.invalid", "DNS:wrong-name.invalid", false, 3, &ca);
    // Same name, serial and address as server, so a rejection of this one can only come from its
    // issuer.
    pki.untrusted = make_cert("127.0.0.1", "IP:127.0.0.1", false, 2, &rogue);
    return pki;
}

}  // namespace

const TestPki& TestPki::get() {
    // A function-local static is initialised once, even with concurrent first calls; later calls
    // return the same object.
    static const TestPki pki = make_pki();
    return pki;
}

}  // namespace ft::test
