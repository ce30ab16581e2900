// CRC-32 of blocks and files. Large blocks are folded with carry-less multiplication, 512 or
// 128 bits at a time, chosen once by what the CPU offers; slicing-by-8 serves older CPUs and
// the few bytes either side of a fold. Large files are read in ranges by several threads, whose
// registers are then joined.
#include "crc.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>

#include "errors.h"
#include "file_descriptor.h"
#include "file_io.h"
#include "utf16.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define VESTREL_CRC_X86 1
#endif

namespace vestrel {
namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;  // reflected 0x04C11DB7

using Table = std::array<std::array<std::uint32_t, 256>, 8>;

// Table 0 is the classic byte table; table k advances a byte by k further zero bytes, so
// eight bytes can be looked up independently.
constexpr Table MakeTables() {
    Table t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1u) ? (c >> 1) ^ kPolynomial : c >> 1;
        }
        t[0][n] = c;
    }
    for (std::size_t k = 1; k < 8; ++k) {
        for (std::size_t n = 0; n < 256; ++n) {
            const std::uint32_t prev = t[k - 1][n];
            t[k][n] = (prev >> 8) ^ t[0][prev & 0xFFu];
        }
    }
    return t;
}

constexpr Table kTables = MakeTables();

std::uint32_t ByteTable(std::uint32_t crc, const unsigned char* p, std::size_t n) {
    const auto& t = kTables[0];
    for (std::size_t i = 0; i < n; ++i) {
        crc = (crc >> 8) ^ t[(crc ^ p[i]) & 0xFFu];
    }
    return crc;
}

std::uint32_t LoadLe32(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

std::uint32_t Slicing8(std::uint32_t crc, const unsigned char* p, std::size_t n) {
    const auto& t = kTables;
    while (n >= 8) {
        const std::uint32_t lo = LoadLe32(p) ^ crc;
        const std::uint32_t hi = LoadLe32(p + 4);
        crc = t[7][lo & 0xFFu] ^ t[6][(lo >> 8) & 0xFFu] ^ t[5][(lo >> 16) & 0xFFu] ^
              t[4][lo >> 24] ^ t[3][hi & 0xFFu] ^ t[2][(hi >> 8) & 0xFFu] ^
              t[1][(hi >> 16) & 0xFFu] ^ t[0][hi >> 24];
        p += 8;
        n -= 8;
    }
    return ByteTable(crc, p, n);
}

#ifdef VESTREL_CRC_X86

// x^n mod P in the reflected form (bit 31 is x^0): one table step per power of x.
constexpr std::uint32_t XPowMod(unsigned n) {
    std::uint32_t r = 0x80000000u;
    for (unsigned i = 0; i < n; ++i) {
        r = (r & 1u) ? (r >> 1) ^ kPolynomial : r >> 1;
    }
    return r;
}

// A register of 128 message bits holds x^127 in bit 0. Carry-less multiplication of two
// 64-bit lanes so laid out yields their product times x, so moving the upper-degree lane
// forward by d bits multiplies by x^(d+63) and the lower-degree lane by x^(d-1), both
// reduced mod P and stored in the upper half of a lane.
constexpr std::uint64_t Lane(std::uint32_t reflected) {
    return std::uint64_t{reflected} << 32;
}
constexpr std::uint64_t FoldHigh(unsigned bits) {
    return Lane(XPowMod(bits + 63));
}
constexpr std::uint64_t FoldLow(unsigned bits) {
    return Lane(XPowMod(bits - 1));
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold128(__m128i acc, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(acc, k, 0x00), _mm_clmulepi64_si128(acc, k, 0x11));
}

// The multipliers that move a register forward by Bits bits, computed by the compiler.
template <unsigned Bits>
__attribute__((target("pclmul,sse4.1"))) inline __m128i Constants128() {
    constexpr auto high = static_cast<long long>(FoldHigh(Bits));
    constexpr auto low = static_cast<long long>(FoldLow(Bits));
    return _mm_set_epi64x(low, high);
}

// The folded remainder, 16 bytes, has the same CRC as everything it stands for; finishing it
// and the tail with the tables costs a few cycles.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t Finish128(__m128i acc,
                                                                 const unsigned char* tail,
                                                                 std::size_t n) {
    alignas(16) unsigned char bytes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), acc);
    return Slicing8(Slicing8(0, bytes, 16), tail, n);
}

// Folds 16-byte blocks into acc until fewer than 16 bytes remain, then finishes.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t FoldTail128(__m128i acc,
                                                                   const unsigned char* p,
                                                                   std::size_t n) {
    const __m128i k128 = Constants128<128>();
    while (n >= 16) {
        acc =
            _mm_xor_si128(Fold128(acc, k128), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        p += 16;
        n -= 16;
    }
    return Finish128(acc, p, n);
}

__attribute__((target("pclmul,sse4.1"))) std::uint32_t Pclmul(std::uint32_t crc,
                                                              const unsigned char* p,
                                                              std::size_t n) {
    if (n < 64) {
        return Slicing8(crc, p, n);
    }
    auto load = [](const unsigned char* q) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    };
    // The running register joins the message as its first 32 bits.
    __m128i a0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i a1 = load(p + 16);
    __m128i a2 = load(p + 32);
    __m128i a3 = load(p + 48);
    p += 64;
    n -= 64;
    const __m128i k512 = Constants128<512>();
    while (n >= 64) {
        a0 = _mm_xor_si128(Fold128(a0, k512), load(p));
        a1 = _mm_xor_si128(Fold128(a1, k512), load(p + 16));
        a2 = _mm_xor_si128(Fold128(a2, k512), load(p + 32));
        a3 = _mm_xor_si128(Fold128(a3, k512), load(p + 48));
        p += 64;
        n -= 64;
    }
    const __m128i k128 = Constants128<128>();
    a1 = _mm_xor_si128(Fold128(a0, k128), a1);
    a2 = _mm_xor_si128(Fold128(a1, k128), a2);
    a3 = _mm_xor_si128(Fold128(a2, k128), a3);
    return FoldTail128(a3, p, n);
}

#define VESTREL_TARGET_512 __attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1")))

VESTREL_TARGET_512 inline __m512i Fold512(__m512i acc, __m512i k, __m512i data) {
    // 0x96: three-way exclusive or.
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(acc, k, 0x00),
                                     _mm512_clmulepi64_epi128(acc, k, 0x11), data, 0x96);
}

VESTREL_TARGET_512 inline __m512i Load512(const unsigned char* p) {
    return _mm512_loadu_si512(p);
}

template <unsigned Bits>
VESTREL_TARGET_512 inline __m512i Constants512() {
    constexpr auto high = static_cast<long long>(FoldHigh(Bits));
    constexpr auto low = static_cast<long long>(FoldLow(Bits));
    return _mm512_set_epi64(low, high, low, high, low, high, low, high);
}

VESTREL_TARGET_512 std::uint32_t Vpclmul512(std::uint32_t crc, const unsigned char* p,
                                            std::size_t n) {
    if (n < 256) {
        return Pclmul(crc, p, n);
    }
    __m512i a0 = _mm512_xor_si512(Load512(p),
                                  _mm512_castsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
    __m512i a1 = Load512(p + 64);
    __m512i a2 = Load512(p + 128);
    __m512i a3 = Load512(p + 192);
    p += 256;
    n -= 256;
    const __m512i k2048 = Constants512<2048>();
    while (n >= 256) {
        a0 = Fold512(a0, k2048, Load512(p));
        a1 = Fold512(a1, k2048, Load512(p + 64));
        a2 = Fold512(a2, k2048, Load512(p + 128));
        a3 = Fold512(a3, k2048, Load512(p + 192));
        p += 256;
        n -= 256;
    }
    const __m512i k512 = Constants512<512>();
    a1 = Fold512(a0, k512, a1);
    a2 = Fold512(a1, k512, a2);
    a3 = Fold512(a2, k512, a3);
    while (n >= 64) {
        a3 = Fold512(a3, k512, Load512(p));
        p += 64;
        n -= 64;
    }
    // Four 128-bit lanes, the last one nearest the end: move each to the last one's place.
    // (Through memory: GCC 12 warns falsely about the lane extraction intrinsic.)
    alignas(64) __m128i lanes[4];
    _mm512_store_si512(lanes, a3);
    const __m128i l0 = lanes[0];
    const __m128i l1 = lanes[1];
    const __m128i l2 = lanes[2];
    const __m128i l3 = lanes[3];
    __m128i acc = _mm_xor_si128(Fold128(l0, Constants128<384>()), Fold128(l1, Constants128<256>()));
    acc = _mm_xor_si128(acc, _mm_xor_si128(Fold128(l2, Constants128<128>()), l3));
    return FoldTail128(acc, p, n);
}

#endif  // VESTREL_CRC_X86

using UpdateFunction = std::uint32_t (*)(std::uint32_t, const unsigned char*, std::size_t);

bool Supported(CrcMethod method) {
    switch (method) {
        case CrcMethod::ByteTable:
        case CrcMethod::Slicing8:
            return true;
#ifdef VESTREL_CRC_X86
        case CrcMethod::Pclmul:
            return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
        case CrcMethod::Vpclmul512:
            return __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx512f") &&
                   __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
#else
        case CrcMethod::Pclmul:
        case CrcMethod::Vpclmul512:
            return false;
#endif
    }
    return false;
}

UpdateFunction FunctionOf(CrcMethod method) {
    switch (method) {
        case CrcMethod::ByteTable:
            return ByteTable;
        case CrcMethod::Slicing8:
            return Slicing8;
#ifdef VESTREL_CRC_X86
        case CrcMethod::Pclmul:
            return Pclmul;
        case CrcMethod::Vpclmul512:
            return Vpclmul512;
#else
        default:
            break;
#endif
    }
    return Slicing8;
}

UpdateFunction Selected() {
    // Decided once per process; the CPU does not change under a running program.
    static const UpdateFunction selected = FunctionOf(SupportedCrcMethods().back());
    return selected;
}

// Larger reads than 64 KiB cost fewer system calls; the buffer still stays within the L2
// cache, so the checksum reads it back at cache speed. A read costs more on Windows, where a
// 1 MiB block reads several times faster than a 256 KiB one.
#ifdef _WIN32
constexpr std::size_t kReadBlock = 1024 * 1024;
#else
constexpr std::size_t kReadBlock = 256 * 1024;
#endif
// Every file's first read, which holds most files of a game whole; a file that fills it is
// looked at closer (see RegularFileCRC32At).
constexpr std::size_t kFirstBlock = std::min<std::size_t>(kReadBlock, 256 * 1024);
// A large file is cut into ranges that threads read and fold side by side; the registers are
// joined at the end. A range of less than this is not worth a thread's start.
constexpr std::uint64_t kMinRange = 4 * 1024 * 1024;
constexpr unsigned kMaxRanges = 4;

// Carry-less product of two reflected values (bit 31 is x^0), reduced mod P.
constexpr std::uint32_t MultiplyModP(std::uint32_t a, std::uint32_t b) {
    std::uint32_t product = 0;
    for (int bit = 31; bit >= 0; --bit) {
        if ((a >> bit) & 1u) {
            product ^= b;
        }
        b = (b & 1u) ? (b >> 1) ^ kPolynomial : b >> 1;  // b *= x
    }
    return product;
}

// x^(2^k) mod P for k = 0..63.
constexpr std::array<std::uint32_t, 64> MakeSquarings() {
    std::array<std::uint32_t, 64> powers{};
    powers[0] = 0x40000000u;  // x
    for (std::size_t k = 1; k < powers.size(); ++k) {
        powers[k] = MultiplyModP(powers[k - 1], powers[k - 1]);
    }
    return powers;
}

constexpr auto kSquarings = MakeSquarings();

// The register after `bytes` zero bytes: folding is linear, so the register of A followed by
// B is Advance(register of A, length of B) xor the register of B folded from 0.
std::uint32_t Advance(std::uint32_t running, std::uint64_t bytes) {
    std::uint64_t bits = bytes * 8;
    for (std::size_t k = 0; bits != 0; ++k, bits >>= 1) {
        if (bits & 1u) {
            running = MultiplyModP(running, kSquarings[k]);
        }
    }
    return running;
}

[[noreturn]] void ThrowReadError(const std::filesystem::path& file, int error) {
    // The error is an errno value on every system (the generic category's text is strerror's).
    throw IoError(
        "Unable to read " + Utf8FromPath(file) + ": " + std::generic_category().message(error),
        error);
}

// One range of a file folded into a register; `end` of 0 means up to the end of the file.
struct Range {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::uint32_t crc = 0;
    std::uint64_t length = 0;  // bytes read, which a file shrinking meanwhile makes fewer
    int error = 0;
    // Where the caller expects the file to end (0: no expectation). A read that stops short
    // exactly there is taken as the end: a regular file reads short only at its end, and the
    // read of nothing that would prove it costs as much as the whole read of a small file.
    std::uint64_t expectedEnd = 0;
};

void FoldRange(int fd, unsigned char* buffer, Range& range) {
    const UpdateFunction update = Selected();
    std::uint64_t at = range.begin;
    while (range.end == 0 || at < range.end) {
        std::size_t want = kReadBlock;
        if (range.end != 0) {
            want = static_cast<std::size_t>(std::min<std::uint64_t>(want, range.end - at));
        }
        const long long got = ReadAt(fd, buffer, want, at);
        if (got < 0) {
            range.error = errno;
            return;
        }
        if (got == 0) {
            return;  // only a read of nothing ends the file; short reads go on
        }
        range.crc = update(range.crc, buffer, static_cast<std::size_t>(got));
        range.length += static_cast<std::uint64_t>(got);
        at += static_cast<std::uint64_t>(got);
        if (at == range.expectedEnd && static_cast<std::size_t>(got) < want) {
            return;
        }
    }
}

// The block this thread reads each file's first block into, kept from file to file (of the
// first block's size: nothing larger is read into it). A block this large taken per file
// is fresh memory each time on Windows: the heap gives a freed block's pages back to the
// system (Wine's always, Windows' past a threshold), so every page faults again at the next
// file's read, and Wine touches every page of a read's buffer before it reads. Checking
// 20,000 small files under Wine cost three times the processor time of reading them.
unsigned char* ThreadReadBlock() {
    thread_local const std::unique_ptr<unsigned char[]> block =
        std::make_unique_for_overwrite<unsigned char[]>(kFirstBlock);
    return block.get();
}

unsigned RangeCount(std::uint64_t size) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(
        std::clamp<std::uint64_t>(size / kMinRange, 1, std::min(cores, kMaxRanges)));
}

// Folds the file from `from` (the first block's end) on into crc, the running register;
// size is the file's length as fstat gave it. Gives the read's error number or 0.
int FoldFile(int fd, std::uint64_t from, std::uint64_t size, std::uint32_t& crc) {
    const std::uint64_t rest = size > from ? size - from : 0;
    const unsigned count = RangeCount(rest);
    std::array<Range, kMaxRanges> ranges{};
    for (unsigned i = 0; i < count; ++i) {
        // Ranges start on block boundaries, so every read is a whole block of pages.
        ranges[i].begin = from + rest * i / count / kReadBlock * kReadBlock;
        ranges[i].end = i + 1 < count ? from + rest * (i + 1) / count / kReadBlock * kReadBlock : 0;
    }
    ranges[0].crc = crc;
    // Only large files get here: a block of their own per range costs little against them.
    const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(count * kReadBlock);
    const auto slice = [&](unsigned i) { return buffer.get() + i * kReadBlock; };

    std::array<std::thread, kMaxRanges> helpers;
    for (unsigned i = 1; i < count; ++i) {
        try {
            helpers[i] = std::thread(FoldRange, fd, slice(i), std::ref(ranges[i]));
        } catch (const std::system_error&) {
            // No thread to be had: this thread folds that range below.
        }
    }
    FoldRange(fd, slice(0), ranges[0]);
    for (unsigned i = 1; i < count; ++i) {
        if (helpers[i].joinable()) {
            helpers[i].join();
        } else {
            FoldRange(fd, slice(i), ranges[i]);
        }
    }

    crc = ranges[0].crc;
    for (unsigned i = 0; i < count; ++i) {
        if (ranges[i].error != 0) {
            return ranges[i].error;
        }
        if (i > 0) {
            crc = Advance(crc, ranges[i].length) ^ ranges[i].crc;
        }
    }
    return 0;
}

// file ("/" separators) is looked up below folder; errors name the folder's path joined with
// file, which is formed only when an error is raised.
std::optional<std::uint32_t> RegularFileCRC32At(const FolderReader& folder, const std::string& file,
                                                std::optional<std::uint64_t> expectedSize) {
    const auto shown = [&] { return folder.Path() / PathFromUtf8(file); };
    // Opened first and asked afterwards: one look-up of the path instead of two. A FIFO
    // standing there is not waited on.
    FileDescriptor fd = folder.Open(file);
    if (fd.Get() < 0) {
        const int error = errno;
        if (folder.IsRegularFile(file)) {
            ThrowReadError(shown(), error);  // there, but not readable
        }
        return std::nullopt;
    }
    // Most files of a game fit one block. Reading it first tells them apart from what needs a
    // closer look, which then costs a call to fstat: a folder, a pipe or a socket fails the
    // read, an empty file or device gives nothing, and a file that fills the block may be
    // large (and worth the ranges) or an endless device.
    Range first{.begin = 0,
                .end = kFirstBlock,
                .crc = 0xFFFFFFFFu,
                .length = 0,
                .error = 0,
                .expectedEnd = expectedSize.value_or(0)};
    FoldRange(fd.Get(), ThreadReadBlock(), first);
    if (first.error == EISDIR) {
        return std::nullopt;
    }
    if (first.error == 0 && first.length > 0 && first.length < kFirstBlock) {
        return ~first.crc;  // the whole file: a read of nothing, or a short one where expected
    }
    FileStatus info;
    if (const int error = StatusOf(fd.Get(), info); error != 0) {
        ThrowReadError(shown(), error);
    }
    if (!info.regular) {
        return std::nullopt;
    }
    if (first.error != 0) {
        ThrowReadError(shown(), first.error);
    }
    std::uint32_t crc = first.crc;
    if (first.length == kFirstBlock) {
        AdviseSequential(fd.Get());
        if (const int error = FoldFile(fd.Get(), kFirstBlock, info.size, crc); error != 0) {
            ThrowReadError(shown(), error);
        }
    }
    return ~crc;
}

}  // namespace

void BuildCRC32Table() {
    // The tables are built by the compiler; what is left is choosing the folding method.
    (void)Selected();
}

std::uint32_t UpdateCRC32(std::uint32_t running, const void* block, std::size_t length) {
    if (block == nullptr || length == 0) {
        return running;
    }
    return Selected()(running, static_cast<const unsigned char*>(block), length);
}

std::uint32_t UpdateCRC32With(CrcMethod method, std::uint32_t running, const void* block,
                              std::size_t length) {
    if (block == nullptr || length == 0) {
        return running;
    }
    return FunctionOf(method)(running, static_cast<const unsigned char*>(block), length);
}

const char* CrcMethodName(CrcMethod method) {
    switch (method) {
        case CrcMethod::ByteTable:
            return "byte table";
        case CrcMethod::Slicing8:
            return "slicing-by-8";
        case CrcMethod::Pclmul:
            return "PCLMULQDQ";
        case CrcMethod::Vpclmul512:
            return "VPCLMULQDQ AVX-512";
    }
    return "?";
}

std::vector<CrcMethod> SupportedCrcMethods() {
    std::vector<CrcMethod> methods;
    for (CrcMethod m :
         {CrcMethod::ByteTable, CrcMethod::Slicing8, CrcMethod::Pclmul, CrcMethod::Vpclmul512}) {
        if (Supported(m)) {
            methods.push_back(m);
        }
    }
    return methods;
}

std::uint32_t FileCRC32(const std::filesystem::path& file) {
    // Read-only and without locks, so a file another program is writing can still be read.
    FileDescriptor fd = OpenForReading(file);
    if (fd.Get() < 0) {
        ThrowReadError(file, errno);
    }
    FileStatus info;
    if (const int error = StatusOf(fd.Get(), info); error != 0) {
        ThrowReadError(file, error);
    }
    if (info.folder) {
        ThrowReadError(file, EISDIR);
    }
    AdviseSequential(fd.Get());

    std::uint32_t crc = 0xFFFFFFFFu;
    if (const int error = FoldFile(fd.Get(), 0, info.size, crc); error != 0) {
        ThrowReadError(file, error);
    }
    return ~crc;
}

std::optional<std::uint32_t> RegularFileCRC32(const std::filesystem::path& file) {
    return RegularFileCRC32At(FolderReader(file.parent_path()), Utf8FromPath(file.filename()),
                              std::nullopt);
}

CrcFolder::CrcFolder(std::filesystem::path folder) : m_folder(std::move(folder)) {}

CrcFolder::~CrcFolder() = default;

std::optional<std::uint32_t> CrcFolder::RegularFileCRC32(
    const std::string& relative, std::optional<std::uint64_t> expectedSize) const {
    return RegularFileCRC32At(m_folder, relative, expectedSize);
}

std::string CrcText(std::uint32_t crc) {
    return std::to_string(crc);
}

}  // namespace vestrel
