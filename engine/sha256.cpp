// SHA-256 with a portable compression and one on the x86 SHA extensions, picked once at run
// time as engine/crc picks its CRC code.
#include "sha256.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
// Set for 64-bit x86 only. Elsewhere CompressShaNi is not compiled and Supported answers false for
// it, so the portable code does the work.
#define VESTREL_SHA_X86 1
#endif

namespace vestrel {
namespace {

// One constant per round, in round order. CompressShaNi loads them four at a time from the same
// table, so the order and the 32-bit element type matter to both routines.
constexpr std::array<std::uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::array<std::uint32_t, 8> kInitial = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// n must lie between 1 and 31: with 0 the left shift would be by 32, which is undefined for a
// 32-bit value.
inline std::uint32_t Rotr(std::uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

// Built byte by byte, so neither the machine's byte order nor the alignment of p matters: 61 62 63
// 80 gives 0x61626380. Widening before the shift keeps a high first byte out of the sign bit of an
// int.
inline std::uint32_t LoadBigEndian(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

// Folds count blocks of 64 bytes into the eight state words in place; count 0 changes nothing.
// Sums wrap modulo 2^32, which the algorithm relies on and unsigned arithmetic guarantees.
void CompressPortable(std::uint32_t* state, const unsigned char* data, std::size_t count) {
    for (; count > 0; --count, data += 64) {
        std::uint32_t w[64];
        for (int t = 0; t < 16; ++t) {
            w[t] = LoadBigEndian(data + 4 * t);
        }
        // Each further word needs words 2, 7, 15 and 16 places back, so the schedule has to be
        // filled in rising order.
        for (int t = 16; t < 64; ++t) {
            const std::uint32_t s0 = Rotr(w[t - 15], 7) ^ Rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
            const std::uint32_t s1 = Rotr(w[t - 2], 17) ^ Rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
            w[t] = w[t - 16] + s0 + w[t - 7] + s1;
        }
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int t = 0; t < 64; ++t) {
            const std::uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) +
                                     ((e & f) ^ (~e & g)) + kRound[t] + w[t];
            const std::uint32_t t2 =
                (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            // The values move one place along, from h down to a, so that each takes its
            // neighbour's old value; in the opposite order a single value would spread through
            // them all.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // The state from before the block is added to the result of the rounds, which chains each
        // block to those before it.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#ifdef VESTREL_SHA_X86

// The SHA extensions keep the state as two registers, ABEF and CDGH, and do two rounds per
// instruction; the message schedule takes two more instructions per four words.
__attribute__((target("sha,sse4.1"))) void CompressShaNi(std::uint32_t* state,
                                                         const unsigned char* data,
                                                         std::size_t count) {
    // Reverses the bytes within each 32-bit lane, doing for four words at once what LoadBigEndian
    // does for one.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
    // Register names list the lanes from highest to lowest. 0xB1 swaps neighbours (dcba to cdab)
    // and 0x1B reverses all four (hgfe to efgh). The alignment then joins ab with ef, and the
    // blend joins cd with gh, giving the layout the round instruction expects.
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

    for (; count > 0; --count, data += 64) {
        const __m128i abefSaved = abef;
        const __m128i cdghSaved = cdgh;
        __m128i w[4];
        for (int i = 0; i < 4; ++i) {
            w[i] = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byteSwap);
        }
        // Sixteen groups of four rounds, with w as a ring of the last four groups of words. In
        // group 5, w[1] still holds group 1, while w[2], w[3] and w[0] hold groups 2, 3 and 4.
        for (int i = 0; i < 16; ++i) {
            __m128i& current = w[i % 4];
            if (i >= 4) {
                // current holds the words of group i - 4 until it is replaced by group i.
                const __m128i& minus3 = w[(i + 1) % 4];
                const __m128i& minus2 = w[(i + 2) % 4];
                const __m128i& minus1 = w[(i + 3) % 4];
                // msg1 adds the s0 terms to the words 16 back, the alignment picks the words 7
                // back across two registers, and msg2 adds the s1 terms, including those that
                // depend on words made in this same group.
                current = _mm_sha256msg2_epu32(_mm_add_epi32(_mm_sha256msg1_epu32(current, minus3),
                                                             _mm_alignr_epi8(minus1, minus2, 4)),
                                               minus1);
            }
            const __m128i message = _mm_add_epi32(
                current, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRound.data() + 4 * i)));
            // Two rounds use the low two lanes of message and return the new ABEF, while the old
            // ABEF becomes the new CDGH. The variables therefore swap roles after the first call
            // and swap back after the second, for which 0x0E brings the upper two lanes down.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(message, 0x0E));
        }
        abef = _mm_add_epi32(abef, abefSaved);
        cdgh = _mm_add_epi32(cdgh, cdghSaved);
    }

    // Undoes the rearrangement from the start, so the state in memory is again a to h in order and
    // either routine could continue from it.
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    dcba = _mm_blend_epi16(feba, dchg, 0xF0);
    hgfe = _mm_alignr_epi8(dchg, feba, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), dcba);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), hgfe);
}

#endif  // VESTREL_SHA_X86

bool Supported(Sha256Method method) {
    switch (method) {
        case Sha256Method::Portable:
            return true;
        case Sha256Method::ShaNi:
#ifdef VESTREL_SHA_X86
            // Both features are needed because CompressShaNi is compiled for both; on a processor
            // lacking one it would stop at an illegal instruction.
            return __builtin_cpu_supports("sha") && __builtin_cpu_supports("sse4.1");
#else
            return false;
#endif
    }
    return false;
}

// The last supported method counts as the best, and Portable is always in the list, so back() has
// an element. The static keeps the answer, so the processor is asked once.
Sha256Method BestMethod() {
    static const Sha256Method best = SupportedSha256Methods().back();
    return best;
}

}  // namespace

std::vector<Sha256Method> SupportedSha256Methods() {
    std::vector<Sha256Method> methods;
    // Listed from least to most preferred, which BestMethod relies on; a new method belongs at the
    // place its speed gives it.
    for (Sha256Method method : {Sha256Method::Portable, Sha256Method::ShaNi}) {
        if (Supported(method)) {
            methods.push_back(method);
        }
    }
    return methods;
}

Sha256::Sha256() : Sha256(BestMethod()) {}

// Starts from the portable routine and changes only when the requested one can run here, so asking
// for ShaNi on a processor without it still gives a working hash.
Sha256::Sha256(Sha256Method method) : m_compress(CompressPortable) {
#ifdef VESTREL_SHA_X86
    if (method == Sha256Method::ShaNi && Supported(method)) {
        m_compress = CompressShaNi;
    }
#else
    (void)method;
#endif
    Reset();
}

// The bytes in m_block may stay, since m_blockUsed at 0 marks them all as unused.
void Sha256::Reset() {
    m_state = kInitial;
    m_blockUsed = 0;
    m_length = 0;
}

// Accepts pieces of any size and returns with fewer than 64 bytes waiting in m_block. With 10
// bytes waiting, 200 more are split so: 54 complete the block, 128 are hashed as two whole blocks
// and 18 wait for the next call.
void Sha256::Update(const void* data, std::size_t size) {
    auto bytes = static_cast<const unsigned char*>(data);
    m_length += size;
    if (m_blockUsed > 0) {
        const std::size_t take = std::min(size, m_block.size() - m_blockUsed);
        std::memcpy(m_block.data() + m_blockUsed, bytes, take);
        m_blockUsed += take;
        bytes += take;
        size -= take;
        if (m_blockUsed < m_block.size()) {
            return;
        }
        m_compress(m_state.data(), m_block.data(), 1);
        m_blockUsed = 0;
    }
    // Whole blocks are hashed straight from the caller's memory, without a copy, so the
    // compression routines must accept unaligned data.
    if (const std::size_t whole = size / 64; whole > 0) {
        m_compress(m_state.data(), bytes, whole);
        bytes += whole * 64;
        size -= whole * 64;
    }
    if (size > 0) {
        std::memcpy(m_block.data(), bytes, size);
        m_blockUsed = size;
    }
}

Sha256Digest Sha256::Finish() {
    // The length is taken before the padding, because Update counts the padding bytes in m_length
    // as well.
    const std::uint64_t bits = m_length * 8;
    const unsigned char one = 0x80;
    Update(&one, 1);
    const unsigned char zero[64] = {};
    const std::size_t used = m_blockUsed;
    // Zeros fill up to byte 56 of a block, leaving 8 for the length. After a 3-byte message used
    // is 4 and 52 zeros follow; after 60 bytes used is 61, and 59 zeros finish this block and
    // reach byte 56 of the next. The count never exceeds 63, so the array suffices.
    Update(zero, used <= 56 ? 56 - used : 120 - used);
    unsigned char length[8];
    for (int i = 0; i < 8; ++i) {
        length[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    }
    // These 8 bytes, highest first, complete the block, so Update compresses it and m_state is
    // final.
    Update(length, 8);
    Sha256Digest digest;
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 4; ++j) {
            digest[static_cast<std::size_t>(4 * i + j)] =
                static_cast<std::uint8_t>(m_state[static_cast<std::size_t>(i)] >> (24 - 8 * j));
        }
    }
    // Leaves the object ready for another message with the same routine.
    Reset();
    return digest;
}

Sha256Digest Sha256Of(std::string_view bytes) {
    Sha256 hash;
    hash.Update(bytes.data(), bytes.size());
    return hash.Finish();
}

std::string ToHex(const Sha256Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    // The high half of each byte comes first, so 0xAB becomes "ab", and the text is 64 lower-case
    // digits long.
    for (const std::uint8_t byte : digest) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

// Takes exactly 64 digits in either letter case, without prefix or blanks. On false the digest may
// already be partly overwritten, so use it only after true.
bool Sha256FromHex(std::string_view text, Sha256Digest& digest) {
    if (text.size() != 64) {
        return false;
    }
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < 32; ++i) {
        const int high = nibble(text[2 * i]);
        const int low = nibble(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        // Two digits make one byte: "4f" gives 4 * 16 + 15 = 79.
        digest[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

}  // namespace vestrel
