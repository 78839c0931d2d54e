/*
 * Builds, in memory and with OpenSSL, a self-signed authority and a server certificate it signs,
 * and returns both certificates with the server's key as PEM text. MakeTestPki generates the two
 * keys first, then finishes the authority before the server, whose issuer name, authority key
 * identifier and signature come from it. When a checked step fails, the result has ok false and
 * empty texts. The authority's key is not handed out.
 */
#include "testpki.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

struct Free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
};
template <typename T>
using Ptr = std::unique_ptr<T, Free>;

// The value is OpenSSL configuration text, such as "critical,CA:FALSE". Issuer and certificate go
// into the context because "hash" is computed from the certificate's key and "keyid" is copied
// from the issuer. Text that does not parse gives false.
bool AddExt(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    Ptr<X509_EXTENSION> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

// Returned unsigned, so that the caller can add the extensions first: the signature covers them. A
// null issuer makes the certificate name itself as issuer.
Ptr<X509> MakeCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey, long serial)
{
    Ptr<X509> cert(X509_new());
    // The field counts from zero: 2 means version 3, the one that has extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    return cert;
}

QByteArray Pem(X509* cert)
{
    Ptr<BIO> bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), cert);
    char* data = nullptr;
    // data points into the BIO's own buffer, so the bytes are copied into the QByteArray before
    // bio is freed.
    const long n = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, int(n));
}

QByteArray Pem(EVP_PKEY* key)
{
    Ptr<BIO> bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, int(n));
}

} // namespace

TestPki MakeTestPki(const QList<QByteArray>& ipAddresses)
{
    TestPki pki;
    Ptr<EVP_PKEY> caKey(EVP_EC_gen("P-256"));
    Ptr<EVP_PKEY> serverKey(EVP_EC_gen("P-256"));
    if (!caKey || !serverKey)
        return pki;

    Ptr<X509> ca = MakeCert(caKey.get(), "Device Test CA", nullptr, nullptr, 1);
    bool ok = AddExt(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE")
              && AddExt(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign")
              && AddExt(ca.get(), ca.get(), NID_subject_key_identifier, "hash")
              && X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0;

    Ptr<X509> server = MakeCert(serverKey.get(), "device", ca.get(), caKey.get(), 2);
    QByteArray san;
    for (const QByteArray& ip : ipAddresses)
        san += (san.isEmpty() ? "IP:" : ",IP:") + ip;
    ok = ok && AddExt(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE")
         && AddExt(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature")
         && AddExt(server.get(), ca.get(), NID_ext_key_usage, "serverAuth")
         && AddExt(server.get(), ca.get(), NID_subject_alt_name, san.constData())
         && AddExt(server.get(), ca.get(), NID_authority_key_identifier, "keyid")
         && X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0;
    if (!ok)
        return pki;
    pki.caPem = Pem(ca.get());
    pki.serverCertPem = Pem(server.get());
    pki.serverKeyPem = Pem(serverKey.get());
    pki.ok = true;
    return pki;
}
