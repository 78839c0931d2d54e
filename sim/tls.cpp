// The simulator's test CA and the device certificates it issues, made at run time (no key
// material is ever stored in the tree).
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "internal.h"

namespace devsim {

// Owns both halves of the CA. X509_free accepts null, so a CA whose certificate was not made yet
// can be destroyed too.
struct TestCa {
    EvpKey key;
    X509* cert = nullptr;
    ~TestCa() { X509_free(cert); }
};

namespace {

EvpKey NewEcKey() { return EvpKey(EVP_EC_gen("P-256")); }

// The context carries both certificates because some values are computed from them: "hash" from
// the subject's public key, "keyid:always" from the issuer's key identifier. X509_add_ext stores a
// copy, hence the free here.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value)) {
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
}

// Returns an unsigned certificate that the caller must free. Issuer, extensions and signature are
// left to the caller, with the signature last because it covers everything before it.
X509* NewCert(EVP_PKEY* key, const char* cn, long validSeconds)
{
    X509* cert = X509_new();
    // Versions count from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(cert, 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the number within 127 bits, so its DER form needs no leading zero
    // byte: a first byte of 0xFF becomes 0x7F.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
    BN_free(bn);
    // Valid from an hour ago, so that a client whose clock runs a little behind accepts it.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), validSeconds);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Device Simulator"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    return cert;
}

std::string Pem(X509* cert)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    // The memory belongs to the BIO, so it is copied before BIO_free.
    std::string out(data, size_t(n));
    BIO_free(bio);
    return out;
}

std::string Pem(EVP_PKEY* key)
{
    BIO* bio = BIO_new(BIO_s_mem());
    // No cipher and no passphrase: the key is written unencrypted.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string out(data, size_t(n));
    BIO_free(bio);
    return out;
}

} // namespace

std::shared_ptr<TestCa> CreateTestCa()
{
    auto ca = std::make_shared<TestCa>();
    ca->key = NewEcKey();
    ca->cert = NewCert(ca->key.get(), "Device Simulator Test CA", 7L * 24 * 3600);
    X509_set_issuer_name(ca->cert, X509_get_subject_name(ca->cert));
    AddExtension(ca->cert, ca->cert, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(ca->cert, ca->cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    // The device certificates copy this identifier into their authority key identifier, so it must
    // exist before any is issued.
    AddExtension(ca->cert, ca->cert, NID_subject_key_identifier, "hash");
    X509_sign(ca->cert, ca->key.get(), EVP_sha256());
    return ca;
}

std::string CaCertPem(const TestCa& ca) { return Pem(ca.cert); }

TlsIdentity IssueDeviceCert(const TestCa& ca, const std::string& ip)
{
    EvpKey key = NewEcKey();
    X509* cert = NewCert(key.get(), ip.c_str(), 2L * 24 * 3600);
    X509_set_issuer_name(cert, X509_get_subject_name(ca.cert));
    AddExtension(cert, ca.cert, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert, ca.cert, NID_key_usage, "critical,digitalSignature");
    AddExtension(cert, ca.cert, NID_ext_key_usage, "serverAuth");
    // A client that connects by address compares it with this entry, not with the CN.
    AddExtension(cert, ca.cert, NID_subject_alt_name, ("IP:" + ip).c_str());
    AddExtension(cert, ca.cert, NID_authority_key_identifier, "keyid:always");
    X509_sign(cert, ca.key.get(), EVP_sha256());
    TlsIdentity id{Pem(cert), Pem(key.get())};
    X509_free(cert);
    return id;
}

// Differs from IssueDeviceCert in naming itself as issuer and signing with its own key, so a
// client that trusts the test CA finds no chain to it.
TlsIdentity SelfSignedDeviceCert(const std::string& ip)
{
    EvpKey key = NewEcKey();
    X509* cert = NewCert(key.get(), ip.c_str(), 2L * 24 * 3600);
    X509_set_issuer_name(cert, X509_get_subject_name(cert));
    AddExtension(cert, cert, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert, cert, NID_key_usage, "critical,digitalSignature");
    AddExtension(cert, cert, NID_ext_key_usage, "serverAuth");
    AddExtension(cert, cert, NID_subject_alt_name, ("IP:" + ip).c_str());
    X509_sign(cert, key.get(), EVP_sha256());
    TlsIdentity id{Pem(cert), Pem(key.get())};
    X509_free(cert);
    return id;
}

} // namespace devsim
