// The list's precompressed copy: see precompressed_list.h.
#include "precompressed_list.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <system_error>

#include "atomic_file.h"
#include "errors.h"
#include "utf16.h"

namespace vestrel {

namespace {

// deflate's stream, ended however the scope ends.
class Deflater {
public:
    Deflater() {
        // 15 + 16: a window of 32 KiB with the gzip header and trailer; memory level 9 is
        // zlib's best ratio.
        if (deflateInit2(&m_stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9,
                         Z_DEFAULT_STRATEGY) != Z_OK) {
            throw Error("Cannot start compressing the list");
        }
    }
    ~Deflater() { deflateEnd(&m_stream); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    z_stream& Stream() { return m_stream; }

private:
    z_stream m_stream{};
};

}  // namespace

std::string GzipBytes(std::string_view bytes) {
    Deflater deflater;
    z_stream& stream = deflater.Stream();
    std::string out;
    std::size_t written = 0;
    const auto* next = reinterpret_cast<const Bytef*>(bytes.data());
    std::size_t left = bytes.size();
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        // uInt counts at most 4 GiB at a time; a list never comes near, but the loop holds.
        const auto chunk = static_cast<uInt>(std::min<std::size_t>(left, UINT_MAX));
        stream.next_in = const_cast<Bytef*>(next);
        stream.avail_in = chunk;
        const bool last = chunk == left;
        out.resize(written + deflateBound(&stream, chunk) + 64);
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + written);
        stream.avail_out = static_cast<uInt>(out.size() - written);
        status = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
            throw Error("Cannot compress the list");
        }
        written = out.size() - stream.avail_out;
        next += chunk - stream.avail_in;
        left -= chunk - stream.avail_in;
    }
    out.resize(written);
    return out;
}

void WritePrecompressedList(const std::filesystem::path& listFile, std::string_view listText) {
    std::filesystem::path gzipped = listFile;
    gzipped += ".gz";
    WriteFileAtomically(gzipped, GzipBytes(listText));
    std::filesystem::path brotli = listFile;
    brotli += ".br";
    std::error_code error;
    std::filesystem::remove(brotli, error);
    if (error) {
        throw IoError("Cannot remove the outdated " + Utf8FromPath(brotli) + ": " + error.message(),
                      error.value());
    }
}

}  // namespace vestrel
