/*
 * Makes and reads the remote server's credentials with OpenSSL and POSIX calls. prepare ensures
 * the folder first, then an admin password, and only in the default folder a pass phrase, key and
 * certificate. Every file is created exclusively with mode 0600, so an existing one is never
 * overwritten. makeCertificate signs a self-signed certificate for a P-256 key and reports its
 * SHA-256 fingerprint, and readSecret reads the one-line secrets back.
 */
#include "remote/ServerCredentials.h"

#include "system/HomeFolder.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace
{
bool exists (const std::string& path)
{
    struct stat info {};
    return ::stat (path.c_str(), &info) == 0;
}

// Creates each folder of the path in turn with mode 0700 and keeps those that exist; for "/a/b" it
// tries "/", "/a/" and "/a/b/", skipping the empty parts that a leading or doubled slash gives.
// Only the last folder is forced to 0700 by chmod, because the umask narrows mkdir's mode and an
// existing folder keeps its own.
bool makeUserOnlyFolder (const std::string& path)
{
    std::string partial;
    std::stringstream parts (path);
    std::string part;
    while (std::getline (parts, part, '/'))
    {
        partial += part + "/";
        if (part.empty())
            continue;
        if (::mkdir (partial.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return ::chmod (path.c_str(), 0700) == 0;
}

// Opens a new file that only the user may read or write; null when it exists or cannot be made.
FILE* createUserOnly (const std::string& path)
{
    // O_EXCL makes the open fail when the file exists, so a secret or key is never replaced in
    // place.
    const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    FILE* file = ::fdopen (fd, "w");
    // When fdopen fails, nothing owns the descriptor, so it is closed here.
    if (file == nullptr)
        ::close (fd);
    return file;
}

std::string randomSecret()
{
    // 24 random bytes become 48 lowercase hex digits, high nibble first, so a byte 0x3A gives
    // "3a"; the result is empty when OpenSSL supplies no random bytes.
    unsigned char bytes[24];
    if (RAND_bytes (bytes, sizeof (bytes)) != 1)
        return {};
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes)
    {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

bool writeSecret (const std::string& path, const std::string& secret)
{
    FILE* file = createUserOnly (path);
    if (file == nullptr)
        return false;
    // A trailing newline is added, which readSecret strips; the file counts as written only when
    // both the print and the close succeed.
    const bool written = std::fprintf (file, "%s\n", secret.c_str()) > 0;
    return std::fclose (file) == 0 && written;
}

struct Freer
{
    void operator() (EVP_PKEY* k) const { EVP_PKEY_free (k); }
    void operator() (X509* c) const { X509_free (c); }
    void operator() (X509_EXTENSION* e) const { X509_EXTENSION_free (e); }
};

bool addExtension (X509* certificate, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb (&context);
    X509V3_set_ctx (&context, certificate, certificate, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, Freer> extension (X509V3_EXT_conf_nid (nullptr, &context, nid, value));
    return extension != nullptr && X509_add_ext (certificate, extension.get(), -1) == 1;
}

std::string fingerprintOf (X509* certificate)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest (certificate, EVP_sha256(), digest, &length) != 1)
        return {};
    std::string text;
    char hex[4];
    for (unsigned int i = 0; i < length; ++i)
    {
        // Each digest byte becomes two uppercase digits joined by colons, so SHA-256's 32 bytes
        // give 95 characters; hex has room for ":XX" and its terminator.
        std::snprintf (hex, sizeof (hex), i == 0 ? "%02X" : ":%02X", digest[i]);
        text += hex;
    }
    return text;
}

// A self-signed certificate for this machine's loopback names and its key, encrypted under `passPhrase`.
bool makeCertificate (const ServerCredentials& where, const std::string& passPhrase, std::string& fingerprint,
                      std::string& error)
{
    std::unique_ptr<EVP_PKEY, Freer> key (EVP_PKEY_Q_keygen (nullptr, nullptr, "EC", "P-256"));
    std::unique_ptr<X509, Freer> certificate (X509_new());
    if (key == nullptr || certificate == nullptr)
    {
        error = "the key could not be made";
        return false;
    }
    unsigned char serial[16];
    RAND_bytes (serial, sizeof (serial));
    // Clearing the top bit keeps the 128-bit serial positive as an ASN.1 integer.
    serial[0] &= 0x7F;
    BIGNUM* number = BN_bin2bn (serial, sizeof (serial), nullptr);
    // Version value 2 means X.509 v3, which the extensions need. Validity starts 60 seconds back
    // and runs 825 days (60*60*24*825 seconds), and the chain stops at the first step that fails.
    const bool made = X509_set_version (certificate.get(), 2) == 1 && number != nullptr
                      && BN_to_ASN1_INTEGER (number, X509_get_serialNumber (certificate.get())) != nullptr
                      && X509_gmtime_adj (X509_getm_notBefore (certificate.get()), -60) != nullptr
                      && X509_gmtime_adj (X509_getm_notAfter (certificate.get()), 60L * 60 * 24 * 825) != nullptr
                      && X509_set_pubkey (certificate.get(), key.get()) == 1
                      && X509_NAME_add_entry_by_txt (X509_get_subject_name (certificate.get()), "CN", MBSTRING_ASC,
                                                     (const unsigned char*) "localhost", -1, -1, 0)
                             == 1
                      && X509_set_issuer_name (certificate.get(), X509_get_subject_name (certificate.get())) == 1
                      && addExtension (certificate.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1")
                      && addExtension (certificate.get(), NID_basic_constraints, "critical,CA:TRUE")
                      && X509_sign (certificate.get(), key.get(), EVP_sha256()) > 0;
    // Runs on success and on failure alike.
    BN_free (number);
    if (! made)
    {
        error = "the certificate could not be made";
        return false;
    }

    FILE* keyOut = createUserOnly (where.keyFile());
    if (keyOut == nullptr)
    {
        error = "cannot create " + where.keyFile();
        return false;
    }
    // The key is stored as PKCS#8 PEM, encrypted with AES-256-CBC under the pass phrase.
    const bool keyWritten = PEM_write_PKCS8PrivateKey (keyOut, key.get(), EVP_aes_256_cbc(), passPhrase.c_str(),
                                                       (int) passPhrase.size(), nullptr, nullptr)
                            == 1;
    std::fclose (keyOut);
    FILE* certificateOut = createUserOnly (where.certificateFile());
    const bool certificateWritten = certificateOut != nullptr && PEM_write_X509 (certificateOut, certificate.get()) == 1;
    if (certificateOut != nullptr)
        std::fclose (certificateOut);
    if (! keyWritten || ! certificateWritten)
    {
        error = "cannot write the certificate or its key";
        return false;
    }
    fingerprint = fingerprintOf (certificate.get());
    return true;
}
} // namespace

std::string ServerCredentials::defaultFolder()
{
    return pravel::platform::pathInHome ("Library/Application Support/PRAVEL/Remote");
}

// Only the first line is read, and a missing file gives an empty string; a trailing carriage
// return from a Windows line end is removed.
std::string ServerCredentials::readSecret (const std::string& path)
{
    std::ifstream in (path);
    std::string line;
    std::getline (in, line);
    while (! line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    return line;
}

bool ServerCredentials::prepare (std::string& error, std::string& fingerprint) const
{
    fingerprint.clear();
    if (! exists (folder) && ! makeUserOnlyFolder (folder))
    {
        error = "cannot create " + folder;
        return false;
    }
    if (! exists (adminPasswordFile()) && ! writeSecret (adminPasswordFile(), randomSecret()))
    {
        error = "cannot create " + adminPasswordFile();
        return false;
    }
    // A folder other than the default is used as given: its certificate and key are neither
    // checked nor made, and fingerprint stays empty.
    if (folder != defaultFolder() || (exists (certificateFile()) && exists (keyFile())))
        return true;

    // Made afresh as a set: a left-over half would not match the new half.
    ::unlink (certificateFile().c_str());
    ::unlink (keyFile().c_str());
    ::unlink (passPhraseFile().c_str());
    // The pass phrase is stored before the key is made, so a key is never written when its pass
    // phrase could not be saved.
    const std::string passPhrase = randomSecret();
    if (passPhrase.empty() || ! writeSecret (passPhraseFile(), passPhrase))
    {
        error = "cannot create " + passPhraseFile();
        return false;
    }
    return makeCertificate (*this, passPhrase, fingerprint, error);
}
