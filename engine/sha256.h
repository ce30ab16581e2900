// SHA-256, the hash that signed lists give for every archive. The compression runs on the CPU's
// SHA instructions where it has them, else in portable code; either way it keeps well ahead of
// a download, so archives are hashed as their bytes arrive.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vestrel {

enum class Sha256Method { Portable, ShaNi };

// The methods this CPU runs, slowest first; the last is the one used by default.
std::vector<Sha256Method> SupportedSha256Methods();

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    explicit Sha256(Sha256Method method);

    void Update(const void* data, std::size_t size);
    // The digest of everything given so far; the object starts over afterwards.
    Sha256Digest Finish();

private:
    void Reset();

    using Compress = void (*)(std::uint32_t* state, const unsigned char* blocks, std::size_t count);
    Compress m_compress;
    std::array<std::uint32_t, 8> m_state{};
    std::array<unsigned char, 64> m_block{};
    std::size_t m_blockUsed = 0;
    std::uint64_t m_length = 0;
};

Sha256Digest Sha256Of(std::string_view bytes);

// Lower-case hexadecimal, and back; FromHex gives nothing for text that is not 64 hex digits.
std::string ToHex(const Sha256Digest& digest);
bool Sha256FromHex(std::string_view text, Sha256Digest& digest);

}  // namespace vestrel
