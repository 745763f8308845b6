#include "TestHttpsServer.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace updatertest
{
namespace
{
void check (bool ok, const char* what)
{
    if (! ok)
        throw std::runtime_error (std::string ("test server: ") + what);
}

void addExtension (X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb (&ctx);
    X509V3_set_ctx (&ctx, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid (nullptr, &ctx, nid, value);
    check (extension != nullptr, "extension");
    X509_add_ext (certificate, extension, -1);
    X509_EXTENSION_free (extension);
}

// Makes a version 3 certificate (the stored value counts from zero), valid from an hour before now
// to a day after and signed with SHA-256 by issuerKey. With no issuer it is self-signed and acts
// as its own signer for the extensions. The caller owns the result.
X509* makeCertificate (EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial, bool authority)
{
    X509* certificate = X509_new();
    X509_set_version (certificate, 2);
    ASN1_INTEGER_set (X509_get_serialNumber (certificate), serial);
    X509_gmtime_adj (X509_getm_notBefore (certificate), -3600);
    X509_gmtime_adj (X509_getm_notAfter (certificate), 86400);
    X509_set_pubkey (certificate, key);
    X509_NAME* name = X509_get_subject_name (certificate);
    X509_NAME_add_entry_by_txt (name, "CN", MBSTRING_ASC, (const unsigned char*) commonName, -1, -1, 0);
    X509_set_issuer_name (certificate, issuer != nullptr ? X509_get_subject_name (issuer) : name);

    X509* signer = issuer != nullptr ? issuer : certificate;
    addExtension (certificate, signer, NID_subject_key_identifier, "hash");
    if (authority)
    {
        addExtension (certificate, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension (certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    else
    {
        addExtension (certificate, signer, NID_authority_key_identifier, "keyid");
        addExtension (certificate, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension (certificate, signer, NID_key_usage, "critical,digitalSignature");
        addExtension (certificate, signer, NID_ext_key_usage, "serverAuth");
        addExtension (certificate, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    }
    check (X509_sign (certificate, issuerKey, EVP_sha256()) > 0, "sign");
    return certificate;
}

// Writes in pieces of at most 16384 bytes; a failed write, as when the client hung up, returns
// false and the rest is not sent.
bool sendAll (SSL* ssl, const std::string& data)
{
    size_t sent = 0;
    while (sent < data.size())
    {
        const int n = SSL_write (ssl, data.data() + sent, (int) std::min<size_t> (data.size() - sent, 16384));
        if (n <= 0)
            return false;
        sent += (size_t) n;
    }
    return true;
}

const char* reasonFor (int status)
{
    switch (status)
    {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}
} // namespace

TestHttpsServer::TestHttpsServer (const std::string& folder)
{
    // A client that hangs up while the server writes must not end the test program.
    std::signal (SIGPIPE, SIG_IGN);

    EVP_PKEY* authorityKey = EVP_PKEY_Q_keygen (nullptr, nullptr, "EC", "P-256");
    EVP_PKEY* serverKey = EVP_PKEY_Q_keygen (nullptr, nullptr, "EC", "P-256");
    check (authorityKey != nullptr && serverKey != nullptr, "keys");
    X509* authority = makeCertificate (authorityKey, "PRAVEL Test Authority", nullptr, authorityKey, 1, true);
    X509* server = makeCertificate (serverKey, "127.0.0.1", authority, authorityKey, 2, false);

    // Only the authority is written out; the server's certificate and key stay in the TLS context.
    authorityPath = folder + "/test-authority.pem";
    FILE* file = std::fopen (authorityPath.c_str(), "w");
    check (file != nullptr, "authority file");
    PEM_write_X509 (file, authority);
    std::fclose (file);

    SSL_CTX* ctx = SSL_CTX_new (TLS_server_method());
    check (ctx != nullptr, "context");
    check (SSL_CTX_use_certificate (ctx, server) == 1 && SSL_CTX_use_PrivateKey (ctx, serverKey) == 1, "credentials");
    context = ctx;
    X509_free (server);
    X509_free (authority);
    EVP_PKEY_free (serverKey);
    EVP_PKEY_free (authorityKey);

    listener = ::socket (AF_INET, SOCK_STREAM, 0);
    check (listener >= 0, "socket");
    int yes = 1;
    ::setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which getsockname reads back for url().
    address.sin_port = 0;
    check (::bind (listener, (sockaddr*) &address, sizeof (address)) == 0, "bind");
    check (::listen (listener, 16) == 0, "listen");
    socklen_t length = sizeof (address);
    ::getsockname (listener, (sockaddr*) &address, &length);
    listeningPort = ntohs (address.sin_port);

    acceptor = std::thread ([this] { acceptLoop(); });
}

// Order matters. Setting stopping and releasing stalls lets waiting handlers return. Joining the
// acceptor first stops handlers being added while they are walked. Shutting down open sockets
// unblocks handlers still reading or writing before they are joined.
TestHttpsServer::~TestHttpsServer()
{
    stopping = true;
    releaseStalls();
    acceptor.join();
    {
        std::lock_guard<std::mutex> g (lock);
        for (int s : openSockets)
            ::shutdown (s, SHUT_RDWR);
    }
    for (auto& t : handlers)
        t.join();
    ::close (listener);
    SSL_CTX_free (static_cast<SSL_CTX*> (context));
}

void TestHttpsServer::route (const std::string& path, const Response& response)
{
    std::lock_guard<std::mutex> g (lock);
    routes[path] = response;
}

std::string TestHttpsServer::url (const std::string& path) const
{
    return "https://127.0.0.1:" + std::to_string (listeningPort) + path;
}

std::vector<TestHttpsServer::Request> TestHttpsServer::requests() const
{
    std::lock_guard<std::mutex> g (lock);
    return received;
}

// The flag is set under the lock before notifying, so a handler about to wait still sees it. It is
// never cleared, so later stall responses send half their body and return at once.
void TestHttpsServer::releaseStalls()
{
    {
        std::lock_guard<std::mutex> g (lock);
        stallsReleased = true;
    }
    stallReleased.notify_all();
}

void TestHttpsServer::acceptLoop()
{
    while (! stopping)
    {
        pollfd p { listener, POLLIN, 0 };
        // The 50 ms timeout bounds how long a stop goes unnoticed while no client connects.
        if (::poll (&p, 1, 50) <= 0)
            continue;
        const int s = ::accept (listener, nullptr, nullptr);
        if (s < 0)
            continue;
        // The socket is recorded and its handler started under the lock, so the destructor finds
        // every live connection.
        std::lock_guard<std::mutex> g (lock);
        openSockets.push_back (s);
        handlers.emplace_back ([this, s] { serve (s); });
    }
}

void TestHttpsServer::serve (int socket)
{
    SSL* ssl = SSL_new (static_cast<SSL_CTX*> (context));
    SSL_set_fd (ssl, socket);

    if (SSL_accept (ssl) == 1)
    {
        std::string head;
        char buffer[4096];
        // Reads until the blank line ending the head, or 64 KiB; a request body is never read.
        while (head.find ("\r\n\r\n") == std::string::npos && head.size() < 65536)
        {
            const int n = SSL_read (ssl, buffer, sizeof (buffer));
            if (n <= 0)
                break;
            head.append (buffer, (size_t) n);
        }

        // The path is the text between the first two spaces, so GET /p HTTP/1.1 gives /p; with no
        // space it is empty.
        const auto firstSpace = head.find (' ');
        const auto secondSpace = head.find (' ', firstSpace + 1);
        Request request { firstSpace == std::string::npos ? std::string() : head.substr (firstSpace + 1, secondSpace - firstSpace - 1),
                          head.substr (0, head.find ("\r\n\r\n")) };

        Response response { 404, "not here", {}, false };
        {
            std::lock_guard<std::mutex> g (lock);
            received.push_back (request);
            if (auto it = routes.find (request.path); it != routes.end())
                response = it->second;
        }

        std::string reply = "HTTP/1.1 " + std::to_string (response.status) + " " + reasonFor (response.status) + "\r\n";
        // Content-Length states the full body even when a stall sends only half, so the client
        // keeps waiting for the rest.
        reply += "Content-Length: " + std::to_string (response.body.size()) + "\r\nConnection: close\r\n";
        for (const auto& header : response.headers)
            reply += header + "\r\n";
        reply += "\r\n";

        if (response.stall)
        {
            // For a 400000-byte body, 200000 bytes go out, then the thread blocks until
            // releaseStalls or stopping.
            if (sendAll (ssl, reply + response.body.substr (0, response.body.size() / 2)))
            {
                std::unique_lock<std::mutex> g (lock);
                stallReleased.wait (g, [this] { return stallsReleased || stopping; });
            }
        }
        else if (sendAll (ssl, reply + response.body))
        {
            SSL_shutdown (ssl);
        }
    }

    SSL_free (ssl);
    {
        std::lock_guard<std::mutex> g (lock);
        // Removed before closing, so the destructor never shuts down a descriptor number that was
        // already closed.
        openSockets.erase (std::remove (openSockets.begin(), openSockets.end(), socket), openSockets.end());
    }
    ::close (socket);
}
} // namespace updatertest
