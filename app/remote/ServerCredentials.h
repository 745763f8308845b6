#pragma once

// Where the WebSocket server finds its TLS certificate chain ("fullchain.pem"), private key
// ("privkey.pem"), the key's pass phrase ("passphrase", only for an encrypted key) and the admin
// password ("admin-password"): one folder, readable by the user only. In the default folder, missing
// credentials are made: a self-signed certificate for localhost, 127.0.0.1 and ::1, and a key
// encrypted under a random pass phrase.

#include <string>

struct ServerCredentials
{
    std::string folder;

    // "~/Library/Application Support/PRAVEL/Remote" under the user's home folder.
    static std::string defaultFolder();

    std::string certificateFile() const { return folder + "/fullchain.pem"; }
    std::string keyFile() const { return folder + "/privkey.pem"; }
    std::string passPhraseFile() const { return folder + "/passphrase"; }
    std::string adminPasswordFile() const { return folder + "/admin-password"; }

    // Makes the folder (user-only) when missing and the admin password when it has none; in the
    // default folder, also a certificate and an encrypted key when either is missing. Answers false
    // with `error` set when something could not be made; `fingerprint` is the certificate's SHA-256
    // fingerprint ("AB:CD:...") when one was made, else empty.
    bool prepare (std::string& error, std::string& fingerprint) const;

    // The file's text without its line end; empty when it is absent.
    static std::string readSecret (const std::string& path);
};
