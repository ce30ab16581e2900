// Keys and signatures in the minisign formats over libsodium: see minisign.h.
#include "minisign.h"

#include <sodium.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "errors.h"

namespace vestrel {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::size_t kSaltSize = 32;
constexpr std::size_t kChecksumSize = 32;
// What the secret key file seals: key id, secret key, checksum.
constexpr std::size_t kSealedSize = 8 + 64 + kChecksumSize;
// Algorithm, KDF, checksum algorithm, salt, two limits, then the sealed part.
constexpr std::size_t kSecretFileSize = 2 + 2 + 2 + kSaltSize + 8 + 8 + kSealedSize;
// No honest signature file comes near this; the tool caps comments at 1 KiB.
constexpr std::size_t kMaxSignatureText = 16 * 1024;

// sodium_init returns 1 when the library is already running, so only a negative result is a
// failure. When the call throws, the once flag stays unset and the next caller tries again.
void InitSodium() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0) {
            throw Error("The cryptography library cannot start");
        }
    });
}

std::string Base64(const std::uint8_t* bytes, std::size_t size) {
    // The encoded length counts a terminating NUL, which the resize below drops again: 42 bytes
    // give 57 here and 56 characters in the result.
    std::string text(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
    text.resize(std::strlen(text.c_str()));
    return text;
}

// Exactly size bytes from base64 text, or nothing.
std::optional<std::vector<std::uint8_t>> FromBase64(std::string_view text, std::size_t size) {
    // One byte of spare room: text holding size + 1 bytes still decodes and then fails the length
    // test, while anything longer fails in the decoder.
    std::vector<std::uint8_t> bytes(size + 1);
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, the decoder stops at the first character it can't use and still
    // reports success, so end must be compared with the end of the text to refuse trailing
    // characters. Nothing is skipped inside the text, not even spaces, which is why callers trim
    // first.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size() || length != size) {
        return std::nullopt;
    }
    bytes.resize(size);
    return bytes;
}

// The text's lines without their line ends ("\n" or "\r\n").
std::vector<std::string_view> Lines(std::string_view text) {
    // The views point into the caller's text, which must outlive them. "a\r\n\nb\n" gives "a", ""
    // and "b": blank lines count, but a final line end adds no empty line.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        // The last line had no line end. Without this break, npos + 1 would wrap to 0, remove
        // nothing and loop forever.
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Writes eight bytes, lowest first, whatever the byte order of the machine: 0x0102 becomes 02 01
// followed by six zeros.
void PutLittleEndian(std::uint8_t* out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint64_t GetLittleEndian(const std::uint8_t* in) {
    std::uint64_t value = 0;
    // Starts at the highest byte, so each shift moves the earlier ones up; this undoes
    // PutLittleEndian.
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | in[i];
    }
    return value;
}

// BLAKE2b-256 over the algorithm, the key id and the secret key: tells a wrong password from
// the right one.
std::array<std::uint8_t, kChecksumSize> Checksum(const KeyId& id,
                                                 const std::array<std::uint8_t, 64>& key) {
    crypto_generichash_state state;
    // No key is used. The output size is itself an input of BLAKE2b, so it must be the same here
    // and in the final call.
    crypto_generichash_init(&state, nullptr, 0, kChecksumSize);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>("Ed"), 2);
    crypto_generichash_update(&state, id.data(), id.size());
    crypto_generichash_update(&state, key.data(), key.size());
    std::array<std::uint8_t, kChecksumSize> sum{};
    crypto_generichash_final(&state, sum.data(), sum.size());
    return sum;
}

// The stream that seals the secret key: scrypt of the password with the file's salt and cost.
std::vector<std::uint8_t> SealStream(std::string_view password, const std::uint8_t* salt,
                                     std::uint64_t opsLimit, std::uint64_t memLimit) {
    // As long as the sealed part, so that every byte of it is XORed with a byte of its own. The
    // same password, salt and limits give the same stream again, which is how reading undoes
    // writing. The callers wipe it.
    std::vector<std::uint8_t> stream(kSealedSize);
    if (crypto_pwhash_scryptsalsa208sha256(stream.data(), stream.size(), password.data(),
                                           password.size(), salt, opsLimit,
                                           static_cast<std::size_t>(memLimit)) != 0) {
        throw Error("Not enough memory to unseal the secret key");
    }
    return stream;
}

std::array<std::uint8_t, 64> Blake2b512(std::string_view message) {
    // Signing the 64 bytes of this hash instead of the message keeps the signed input small for a
    // message of any size.
    std::array<std::uint8_t, 64> hash{};
    crypto_generichash(hash.data(), hash.size(),
                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       nullptr, 0);
    return hash;
}

}  // namespace

// Takes a whole key file or the bare key line. Blank lines and comment lines are passed over; text
// without a key line leaves line empty, which then fails the size test in FromBase64.
std::optional<PublicKey> ParsePublicKey(std::string_view text) {
    InitSodium();
    std::string_view line;
    for (std::string_view candidate : Lines(text)) {
        candidate = Trim(candidate);
        if (!candidate.empty() && candidate.substr(0, kUntrusted.size()) != kUntrusted) {
            if (!line.empty()) {
                return std::nullopt;  // one key per text
            }
            line = candidate;
        }
    }
    // Two bytes of algorithm, eight of key id, 32 of key: the id starts at offset 2 and the key at
    // offset 10.
    const auto bytes = FromBase64(line, 2 + 8 + 32);
    if (!bytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
        return std::nullopt;
    }
    PublicKey key;
    std::memcpy(key.id.data(), bytes->data() + 2, 8);
    std::memcpy(key.key.data(), bytes->data() + 10, 32);
    return key;
}

std::string PublicKeyLine(const PublicKey& key) {
    InitSodium();
    std::uint8_t bytes[2 + 8 + 32] = {'E', 'd'};
    std::memcpy(bytes + 2, key.id.data(), 8);
    std::memcpy(bytes + 10, key.key.data(), 32);
    return Base64(bytes, sizeof bytes);
}

std::string PublicKeyFile(const PublicKey& key) {
    return std::string(kUntrusted) + "minisign public key " + KeyIdText(key.id) + "\n" +
           PublicKeyLine(key) + "\n";
}

std::string KeyIdText(const KeyId& id) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    // Goes from the last byte to the first, so the id reads as a little-endian number: bytes 01 02
    // 03 04 05 06 07 08 give "0807060504030201". Leading zeros stay, so the text has two digits
    // for each byte.
    for (auto byte = id.rbegin(); byte != id.rend(); ++byte) {
        text += kDigits[*byte >> 4];
        text += kDigits[*byte & 15];
    }
    return text;
}

SecretKey::~SecretKey() {
    // A plain memset just before the object dies could be optimized away; sodium_memzero is not.
    // The id is left as it is, since it also appears in public keys and signatures.
    sodium_memzero(m_key.data(), m_key.size());
}

SecretKey SecretKey::Generate() {
    InitSodium();
    SecretKey secret;
    std::array<std::uint8_t, 32> publicKey{};
    crypto_sign_keypair(publicKey.data(), secret.m_key.data());
    // The id is random and not derived from the key. It only tells which key made a signature.
    randombytes_buf(secret.m_id.data(), secret.m_id.size());
    return secret;
}

PublicKey SecretKey::Public() const {
    PublicKey key;
    key.id = m_id;
    // The second half of an Ed25519 secret key is its public key.
    std::memcpy(key.key.data(), m_key.data() + 32, 32);
    return key;
}

std::string SecretKeyFileText(const SecretKey& key, std::string_view password, KeySealCost cost) {
    InitSodium();
    std::array<std::uint8_t, kSecretFileSize> bytes{};
    std::uint8_t* out = bytes.data();
    std::memcpy(out, "Ed", 2);
    // The sealed part starts at offset 54 and its 104 bytes end the file's 158. Inside it the id
    // is at 0, the secret key at 8 and the checksum at 72. ReadSecretKeyFile uses the same
    // offsets.
    std::uint8_t* sealed = out + 2 + 2 + 2 + kSaltSize + 8 + 8;
    std::memcpy(sealed, key.Id().data(), 8);
    std::memcpy(sealed + 8, key.Bytes().data(), 64);
    std::memcpy(out + 4, "B2", 2);
    if (!password.empty()) {
        std::memcpy(out + 2, "Sc", 2);
        // A fresh salt each time, so the same key and password give a different file on every
        // call. Salt and limits stay outside the sealed part because the reader needs them to
        // compute the stream.
        randombytes_buf(out + 6, kSaltSize);
        PutLittleEndian(out + 6 + kSaltSize, cost.opsLimit);
        PutLittleEndian(out + 6 + kSaltSize + 8, cost.memLimit);
        // The checksum must be in place before the XOR below, which seals it together with the id
        // and the key.
        const auto sum = Checksum(key.Id(), key.Bytes());
        std::memcpy(sealed + 72, sum.data(), sum.size());
        auto stream = SealStream(password, out + 6, cost.opsLimit, cost.memLimit);
        for (std::size_t i = 0; i < kSealedSize; ++i) {
            sealed[i] ^= stream[i];
        }
        sodium_memzero(stream.data(), stream.size());
    }
    // Without a password the tool leaves the KDF fields and the checksum zero; so do we.
    std::string text = std::string(kUntrusted) + "minisign encrypted secret key\n" +
                       Base64(bytes.data(), bytes.size()) + "\n";
    sodium_memzero(bytes.data(), bytes.size());
    return text;
}

namespace {

// Checks the form of the file and returns its bytes still sealed; whether the password fits is for
// ReadSecretKeyFile to find out. Lines after the second are ignored.
std::vector<std::uint8_t> SecretKeyBytes(std::string_view fileText) {
    InitSodium();
    const auto lines = Lines(fileText);
    std::optional<std::vector<std::uint8_t>> bytes;
    if (lines.size() >= 2 && lines[0].substr(0, kUntrusted.size()) == kUntrusted) {
        bytes = FromBase64(Trim(lines[1]), kSecretFileSize);
    }
    // The test for missing bytes comes first, as the comparisons read through them. The KDF field
    // may be "Sc" for a password or two zero bytes for none.
    if (!bytes || std::memcmp(bytes->data(), "Ed", 2) != 0 ||
        std::memcmp(bytes->data() + 4, "B2", 2) != 0 ||
        (std::memcmp(bytes->data() + 2, "Sc", 2) != 0 &&
         std::memcmp(bytes->data() + 2, "\0\0", 2) != 0)) {
        throw Error("This is not a secret key file of the minisign format");
    }
    return *bytes;
}

}  // namespace

bool SecretKeyNeedsPassword(std::string_view fileText) {
    // Reads only the unsealed KDF field, so the answer costs no scrypt run. Text that is not a
    // secret key file throws here as well.
    const auto bytes = SecretKeyBytes(fileText);
    return std::memcmp(bytes.data() + 2, "Sc", 2) == 0;
}

SecretKey ReadSecretKeyFile(std::string_view fileText, std::string_view password) {
    auto bytes = SecretKeyBytes(fileText);
    // Without the "Sc" mark the password is not looked at, even when one is given.
    const bool sealedWithPassword = std::memcmp(bytes.data() + 2, "Sc", 2) == 0;
    std::uint8_t* sealed = bytes.data() + 2 + 2 + 2 + kSaltSize + 8 + 8;
    if (sealedWithPassword) {
        const std::uint8_t* salt = bytes.data() + 6;
        const std::uint64_t opsLimit = GetLittleEndian(salt + kSaltSize);
        const std::uint64_t memLimit = GetLittleEndian(salt + kSaltSize + 8);
        // The limit comes from the file, so it is held to 2^36 bytes (64 GiB) before scrypt tries
        // to allocate that much.
        if (memLimit > (std::uint64_t{1} << 36)) {
            throw Error("The secret key file asks for more memory than any key needs");
        }
        auto stream = SealStream(password, salt, opsLimit, memLimit);
        // XOR with the same stream restores the bytes. A wrong password gives another stream,
        // hence a meaningless id, key and checksum, and the comparison below fails.
        for (std::size_t i = 0; i < kSealedSize; ++i) {
            sealed[i] ^= stream[i];
        }
        sodium_memzero(stream.data(), stream.size());
    }
    SecretKey key;
    std::memcpy(key.m_id.data(), sealed, 8);
    std::memcpy(key.m_key.data(), sealed + 8, 64);
    const auto sum = Checksum(key.m_id, key.m_key);
    const std::array<std::uint8_t, kChecksumSize> zero{};
    const bool sumMatches = sodium_memcmp(sum.data(), sealed + 72, kChecksumSize) == 0;
    // An all-zero checksum passes only in a file without a password, the form SecretKeyFileText
    // writes. A non-zero one must match there too.
    const bool unsealedWithoutSum =
        !sealedWithPassword && std::memcmp(sealed + 72, zero.data(), kChecksumSize) == 0;
    // Both results are taken before this line because it erases the checksum they compare. Wiping
    // ahead of the throw leaves no unsealed copy in this buffer on either path.
    sodium_memzero(bytes.data(), bytes.size());
    if (!sumMatches && !unsealedWithoutSum) {
        throw Error(sealedWithPassword ? "Wrong password for the secret key"
                                       : "The secret key file is damaged");
    }
    // The stored public half must belong to the secret half.
    std::array<std::uint8_t, 32> derived{};
    // This only copies out the stored second half. The call below computes the public key anew
    // from the seed, the first 32 bytes, so the two differ when either half was altered. For a
    // file with a zero checksum this is the one test of the key's content.
    crypto_sign_ed25519_sk_to_pk(derived.data(), key.m_key.data());
    std::array<std::uint8_t, 32> seedPublic{};
    std::array<std::uint8_t, 64> regenerated{};
    crypto_sign_seed_keypair(seedPublic.data(), regenerated.data(), key.m_key.data());
    // The regenerated pair holds the secret seed as well, so it is wiped before the comparison can
    // throw.
    sodium_memzero(regenerated.data(), regenerated.size());
    if (seedPublic != derived) {
        throw Error("The secret key file is damaged");
    }
    return key;
}

std::string SignMessage(const SecretKey& key, std::string_view message,
                        std::string_view trustedComment, std::string_view untrustedComment) {
    InitSodium();
    // The signature is read back by line position, so a line break inside a comment would push the
    // later lines out of place.
    if (trustedComment.find_first_of("\r\n") != std::string_view::npos ||
        untrustedComment.find_first_of("\r\n") != std::string_view::npos) {
        throw Error("A signature comment must be one line");
    }
    const auto hash = Blake2b512(message);
    // The capital 'D' says that the hash was signed, not the message itself; VerifySignature
    // chooses its check by this byte.
    std::uint8_t signature[2 + 8 + 64] = {'E', 'D'};
    std::memcpy(signature + 2, key.Id().data(), 8);
    crypto_sign_detached(signature + 10, nullptr, hash.data(), hash.size(), key.Bytes().data());

    // The second signature covers the first one followed by the trusted comment, so a comment
    // can't be changed or moved to another signature unnoticed. The untrusted comment is covered
    // by neither.
    std::vector<std::uint8_t> signedComment(signature + 10, signature + 10 + 64);
    signedComment.insert(signedComment.end(), trustedComment.begin(), trustedComment.end());
    std::uint8_t global[64];
    crypto_sign_detached(global, nullptr, signedComment.data(), signedComment.size(),
                         key.Bytes().data());

    return std::string(kUntrusted) + std::string(untrustedComment) + "\n" +
           Base64(signature, sizeof signature) + "\n" + std::string(kTrusted) +
           std::string(trustedComment) + "\n" + Base64(global, sizeof global) + "\n";
}

SignatureCheck VerifySignature(const PublicKey& key, std::string_view message,
                               std::string_view signatureText) {
    InitSodium();
    // Until the key id has been compared, each early return hands back the status a new
    // SignatureCheck starts with.
    SignatureCheck check;
    if (signatureText.size() > kMaxSignatureText) {
        return check;
    }
    const auto lines = Lines(signatureText);
    // Four lines are needed: untrusted comment, signature, trusted comment, second signature.
    // Further lines are ignored.
    if (lines.size() < 4 || lines[0].substr(0, kUntrusted.size()) != kUntrusted ||
        lines[2].substr(0, kTrusted.size()) != kTrusted) {
        return check;
    }
    const auto signature = FromBase64(Trim(lines[1]), 2 + 8 + 64);
    const auto global = FromBase64(Trim(lines[3]), 64);
    if (!signature || !global) {
        return check;
    }
    const bool prehashed = (*signature)[0] == 'E' && (*signature)[1] == 'D';
    const bool plain = (*signature)[0] == 'E' && (*signature)[1] == 'd';
    if (!prehashed && !plain) {
        return check;
    }
    // Compared before any signature is checked, so that a signature made with another key is told
    // apart from one that does not fit the message.
    if (std::memcmp(signature->data() + 2, key.id.data(), 8) != 0) {
        check.status = SignatureStatus::OtherKey;
        return check;
    }
    // Set ahead of the checks, so each return from here on reports a mismatch until both
    // signatures have passed.
    check.status = SignatureStatus::Mismatch;
    const std::uint8_t* signatureBytes = signature->data() + 10;
    if (prehashed) {
        const auto hash = Blake2b512(message);
        if (crypto_sign_verify_detached(signatureBytes, hash.data(), hash.size(), key.key.data()) !=
            0) {
            return check;
        }
    } else if (crypto_sign_verify_detached(signatureBytes,
                                           reinterpret_cast<const unsigned char*>(message.data()),
                                           message.size(), key.key.data()) != 0) {
        return check;
    }
    // Not trimmed, unlike the base64 lines: spaces at its end were signed too, and dropping them
    // would make the second check fail.
    const std::string_view comment = lines[2].substr(kTrusted.size());
    std::vector<std::uint8_t> signedComment(signatureBytes, signatureBytes + 64);
    signedComment.insert(signedComment.end(), comment.begin(), comment.end());
    if (crypto_sign_verify_detached(global->data(), signedComment.data(), signedComment.size(),
                                    key.key.data()) != 0) {
        return check;
    }
    check.status = SignatureStatus::Valid;
    // Filled in only once the second signature has passed, so a caller never gets an unverified
    // comment. It is a copy, since the view points into signatureText.
    check.trustedComment = std::string(comment);
    return check;
}

}  // namespace vestrel
