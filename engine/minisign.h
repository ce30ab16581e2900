// Keys and signatures in the formats of the minisign tool (Ed25519), so that operators can sign
// and check releases with that tool as well as with ours: the public key line, the secret key
// file (optionally sealed with a password through scrypt) and the ".minisig" signature with its
// trusted comment.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vestrel {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
    KeyId id{};
    std::array<std::uint8_t, 32> key{};
};

// A public key from its base64 line ("RWQ..."), or from the whole public key file (its
// comment line is passed over). Nothing for anything else.
std::optional<PublicKey> ParsePublicKey(std::string_view text);
// The base64 line, and the two-line file the tool writes.
std::string PublicKeyLine(const PublicKey& key);
std::string PublicKeyFile(const PublicKey& key);
// The key id as the tool prints it: 16 upper-case hex digits.
std::string KeyIdText(const KeyId& id);

class SecretKey {
public:
    SecretKey() = default;
    ~SecretKey();
    SecretKey(const SecretKey& other) = default;
    SecretKey& operator=(const SecretKey& other) = default;

    // A new random key pair.
    static SecretKey Generate();

    const KeyId& Id() const { return m_id; }
    PublicKey Public() const;
    // The 64-byte Ed25519 secret key (seed and public key).
    const std::array<std::uint8_t, 64>& Bytes() const { return m_key; }

private:
    friend SecretKey ReadSecretKeyFile(std::string_view, std::string_view);
    KeyId m_id{};
    std::array<std::uint8_t, 64> m_key{};
};

// The cost of turning a password into the key that seals the secret key. The tool's own
// (and our default) takes about a second and 1 GiB; tests use less, which the tool accepts.
struct KeySealCost {
    std::uint64_t opsLimit = 33554432;
    std::uint64_t memLimit = 1073741824;
};

// The secret key file. An empty password leaves the key unsealed, as the tool's -W does.
std::string SecretKeyFileText(const SecretKey& key, std::string_view password,
                              KeySealCost cost = {});
// Whether the file's key is sealed with a password. Throws Error for what is no secret key.
bool SecretKeyNeedsPassword(std::string_view fileText);
// Reads the file; password is ignored for an unsealed key. Throws Error for a file that is no
// secret key, a wrong password or a damaged key.
SecretKey ReadSecretKeyFile(std::string_view fileText, std::string_view password);

// The ".minisig" text for message: the prehashed algorithm ("ED": the Ed25519 signature of the
// message's BLAKE2b-512), the trusted comment (one line) and the signature over both.
std::string SignMessage(const SecretKey& key, std::string_view message,
                        std::string_view trustedComment,
                        std::string_view untrustedComment = "signature from minisign secret key");

enum class SignatureStatus {
    Valid,
    Malformed,  // not a signature file at all, or cut short
    OtherKey,   // made with a key whose id differs from ours
    Mismatch,   // our key id, but the signature does not fit these bytes or this comment
};

struct SignatureCheck {
    SignatureStatus status = SignatureStatus::Malformed;
    std::string trustedComment;  // set when Valid
};

// Checks a ".minisig" text against the message, accepting both the prehashed ("ED") and the
// plain ("Ed") algorithm; the trusted comment counts only when its own signature holds.
SignatureCheck VerifySignature(const PublicKey& key, std::string_view message,
                               std::string_view signatureText);

}  // namespace vestrel
