// Unpacking one 7z archive with libarchive. Every file item goes to a temporary sibling of its
// target and is renamed over the target only after the library delivered all of its data with
// no error (libarchive checks the stored CRC at the end of the item), so a failed extraction,
// or a kill of the process, leaves either the old file or the new one, never a part of either.
//
// Files are not fsync'd. A sync per file costs a journal commit each, which on a disk with real
// latency makes an archive of many small files many times slower, while a power cut is covered
// otherwise: ext4 and btrfs write out the data of a file renamed over another before they
// commit the rename, and a file that a crash still spoils is found by its CRC at the next check
// and fetched again.
#include "extract_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "archive_names.h"
#include "ascii.h"
#include "atomic_file.h"
#include "beneath.h"
#include "errors.h"
#include "file_descriptor.h"
#include "file_io.h"
#include "paths.h"
#include "replacement_rules.h"
#include "utf16.h"
#include "utf8_locale.h"

namespace vestrel {
namespace {

namespace fs = std::filesystem;

// The archive file is read in blocks of this size; a small archive in one block, no smaller
// than the second size.
constexpr size_t kReadBlockSize = 1 << 20;
constexpr size_t kSmallestReadBlock = 4096;
// Decoded data arrive in blocks of about 64 KiB; they are gathered up to this size before they
// go to the writer thread, so that large files cost few hand-overs and system calls.
constexpr size_t kWriteBufferSize = 1 << 20;
// Archives up to this size are written on the decoding thread (see FileWriter).
constexpr uint64_t kWrittenInline = 1 << 20;

struct ArchiveReadDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveReadDeleter>;

std::string SystemErrorText(int error) {
    return std::strerror(error);
}

// libarchive names a coder it cannot decode only by its 7z codec id; the operator who made the
// archive knows the method by its name.
std::string_view MethodName(unsigned long codecId) {
    switch (codecId) {
        case 0x40109:
            return "Deflate64";
        case 0x30401:
            return "PPMd";
        case 0xa:
            return "ARM64";
        case 0xb:
            return "RISCV";
        case 0x20302:
            return "Swap2";
        case 0x20304:
            return "Swap4";
        case 0x6f10701:
            return "7zAES encryption";
        default:
            return {};
    }
}

std::string LibraryMessage(archive* reader, std::string_view fallback) {
    const char* text = archive_error_string(reader);
    if (text == nullptr || *text == '\0') {
        return std::string(fallback);
    }
    std::string message = text;
    constexpr std::string_view kCodecId = "codec ID: ";
    size_t at = message.find(kCodecId);
    if (at != std::string::npos) {
        std::string_view name =
            MethodName(std::strtoul(message.c_str() + at + kCodecId.size(), nullptr, 16));
        if (!name.empty()) {
            message += " (" + std::string(name) + ", a method this reader does not support)";
        }
    }
    return message;
}

// What a stored path means under the destination: its components with "." and empty ones
// dropped and ".." applied, or nothing when the path may not be written at all (absolute, a
// drive or stream colon, backslash-led, or leading out of the destination).
std::optional<std::vector<std::string>> ContainedComponents(std::string_view stored) {
    if (stored.empty() || stored.front() == '/' || stored.front() == '\\' ||
        stored.find(':') != std::string_view::npos) {
        return std::nullopt;
    }
    std::vector<std::string> components;
    size_t start = 0;
    while (start <= stored.size()) {
        size_t end = stored.find_first_of("/\\", start);
        if (end == std::string_view::npos) {
            end = stored.size();
        }
        std::string_view part = stored.substr(start, end - start);
        if (part == "..") {
            if (components.empty()) {
                return std::nullopt;
            }
            components.pop_back();
        } else if (!part.empty() && part != ".") {
            components.emplace_back(part);
        }
        start = end + 1;
    }
    return components;
}

bool IsFolder(const fs::path& path) {
    FileStatus info;
    return StatusOfPath(path, info) == 0 && info.folder;
}

// A file being written beside its target. It replaces the target only through Commit; on every
// other way out it is removed, and the target stays as it was. While it is written it has no
// name where the system allows that, so a killed run leaves nothing behind.
class TemporarySibling {
public:
    // folder: the target's folder, held open (reached without leaving the destination).
    TemporarySibling(FileDescriptor folder, const fs::path& target, bool executable)
        : m_target(target),
          m_permissions(ReplacementPermissions(folder.Get(), target, executable)),
          m_file(std::move(folder), target, 0600) {}

    // Places the bytes at offset; data normally arrive back to back.
    void Write(const char* bytes, size_t size, int64_t offset) {
        if (offset != m_end) {
            if (const int error = SeekTo(m_file.Fd(), static_cast<uint64_t>(offset)); error != 0) {
                Fail("Cannot write", error);
            }
        }
        if (const int error = WriteAll(m_file.Fd(), bytes, size); error != 0) {
            Fail("Cannot write", error);
        }
        m_end = offset + static_cast<int64_t>(size);
    }

    // Gives the file its permissions and stored times, and renames it over the target.
    void Commit(const timespec times[2]) {
        if (const int error = SetPermissions(m_file.Fd(), m_permissions); error != 0) {
            Fail("Cannot set the permissions of", error);
        }
        if (const int error = SetFileTimes(m_file.Fd(), times); error != 0) {
            Fail("Cannot set the times of", error);
        }
        try {
            m_file.Commit();
        } catch (const IoError& failure) {
            Fail("Cannot replace", failure.SystemError());
        }
    }

private:
    [[noreturn]] void Fail(const std::string& what, int error) const {
        throw IoError(what + " " + Utf8FromPath(m_target) + ": " + SystemErrorText(error), error);
    }

    fs::path m_target;
    uint32_t m_permissions;
    PendingFile m_file;
    int64_t m_end = 0;  // the file position after the last write
};

// Writes the files on a second thread. Decoding takes one core and the kernel's copying of the
// data into the page cache takes about as long again; on two threads they overlap. Work is
// handed over in archive order and done in that order; after the first failure the writer does
// nothing more, and the failure comes back to the decoding thread at its next hand-over or at
// Finish.
// A small archive is written on the decoding thread itself: a thread and its hand-overs cost
// more than they save on a few kilobytes.
class FileWriter {
public:
    explicit FileWriter(bool threaded) {
        if (threaded) {
            m_thread = std::thread([this] { Loop(); });
        }
    }

    ~FileWriter() {
        if (m_thread.joinable()) {
            Abort();
            Push(MakeJob(Job::Kind::Stop));
            m_thread.join();
        }
    }
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    void Begin(FileDescriptor folder, fs::path target, bool executable) {
        ThrowIfFailed();
        Job job = MakeJob(Job::Kind::Begin);
        job.folder = std::move(folder);
        job.target = std::move(target);
        job.executable = executable;
        Push(std::move(job));
        m_offset = -1;
    }

    // Copies the block: libarchive's pointer is good only until its next call. Without a
    // thread the block is written at once, before that call, and needs no buffer.
    void Write(const void* data, size_t size, int64_t offset) {
        if (!m_thread.joinable()) {
            WriteNow(static_cast<const char*>(data), size, offset);
            return;
        }
        if (m_offset >= 0 && offset != m_offset + static_cast<int64_t>(m_buffer.size())) {
            SendBuffer();
        }
        const char* bytes = static_cast<const char*>(data);
        while (size > 0) {
            if (m_offset < 0) {
                m_buffer = TakeBuffer();
                m_offset = offset;
            }
            size_t take = std::min(size, kWriteBufferSize - m_buffer.size());
            m_buffer.insert(m_buffer.end(), bytes, bytes + take);
            bytes += take;
            size -= take;
            offset += static_cast<int64_t>(take);
            if (m_buffer.size() == kWriteBufferSize) {
                SendBuffer();
            }
        }
    }

    void Commit(const timespec times[2]) {
        SendBuffer();
        Job job = MakeJob(Job::Kind::Commit);
        job.times[0] = times[0];
        job.times[1] = times[1];
        Push(std::move(job));
    }

    // Drops the item begun last, if it was not committed.
    void Abort() {
        m_offset = -1;
        Push(MakeJob(Job::Kind::Abort));
    }

    // Waits until everything handed over is done; throws the writer's failure, if any.
    void Finish() {
        if (m_thread.joinable()) {
            Push(MakeJob(Job::Kind::Stop));
            m_thread.join();
        }
        if (m_error) {
            std::rethrow_exception(m_error);
        }
    }

private:
    struct Job {
        enum class Kind { Begin, Data, Commit, Abort, Stop } kind = Kind::Stop;
        FileDescriptor folder;
        fs::path target;
        bool executable = false;
        std::vector<char> data;
        int64_t offset = 0;
        timespec times[2]{};
    };

    static Job MakeJob(Job::Kind kind) {
        Job job;
        job.kind = kind;
        return job;
    }

    // Enough buffers that neither thread waits for the other while both have work; the queue
    // bound keeps an archive of many empty files from queueing them all.
    static constexpr size_t kBuffers = 4;
    static constexpr size_t kMaxQueuedJobs = 64;

    void SendBuffer() {
        if (m_offset < 0) {
            return;
        }
        Job job = MakeJob(Job::Kind::Data);
        job.data = std::move(m_buffer);
        job.offset = m_offset;
        m_offset = -1;
        Push(std::move(job));
    }

    std::vector<char> TakeBuffer() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] {
            return m_failed || !m_freeBuffers.empty() || m_buffersMade < kBuffers;
        });
        if (m_failed) {
            lock.unlock();
            ThrowIfFailed();
        }
        if (m_freeBuffers.empty()) {
            ++m_buffersMade;
            std::vector<char> buffer;
            buffer.reserve(kWriteBufferSize);
            return buffer;
        }
        std::vector<char> buffer = std::move(m_freeBuffers.back());
        m_freeBuffers.pop_back();
        buffer.clear();
        return buffer;
    }

    void ThrowIfFailed() {
        bool failed = false;
        {
            std::lock_guard lock(m_mutex);
            failed = m_failed;
        }
        if (failed) {
            // The writer has stopped working; let it end so that its error can be read.
            Finish();
        }
    }

    void Push(Job job) {
        if (!m_thread.joinable()) {
            if (job.kind != Job::Kind::Stop) {
                Perform(job);
            }
            return;
        }
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_jobs.size() < kMaxQueuedJobs || m_failed; });
            m_jobs.push_back(std::move(job));
        }
        m_changed.notify_all();
    }

    void Loop() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return !m_jobs.empty(); });
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            if (job.kind == Job::Kind::Stop) {
                return;
            }
            Perform(job);
        }
    }

    // A block written on the decoding thread (nothing after a failure).
    void WriteNow(const char* bytes, size_t size, int64_t offset) {
        if (m_error != nullptr) {
            return;
        }
        try {
            m_file->Write(bytes, size, offset);
        } catch (...) {
            m_file.reset();
            m_error = std::current_exception();
            m_failed = true;
        }
    }

    // Does one job (nothing after a failure) and gives its buffer back.
    void Perform(Job& job) {
        bool failed = m_error != nullptr;
        if (!failed) {
            try {
                Do(job, m_file);
            } catch (...) {
                m_file.reset();
                m_error = std::current_exception();
                failed = true;
            }
        }
        {
            std::lock_guard lock(m_mutex);
            m_failed = failed;
            if (job.kind == Job::Kind::Data) {
                m_freeBuffers.push_back(std::move(job.data));
            }
        }
        m_changed.notify_all();
    }

    static void Do(Job& job, std::unique_ptr<TemporarySibling>& file) {
        switch (job.kind) {
            case Job::Kind::Begin:
                file = std::make_unique<TemporarySibling>(std::move(job.folder), job.target,
                                                          job.executable);
                break;
            case Job::Kind::Data:
                file->Write(job.data.data(), job.data.size(), job.offset);
                break;
            case Job::Kind::Commit:
                file->Commit(job.times);
                file.reset();
                break;
            case Job::Kind::Abort:
                file.reset();
                break;
            case Job::Kind::Stop:
                break;
        }
    }

    // Decoding thread only.
    std::vector<char> m_buffer;
    int64_t m_offset = -1;  // where m_buffer's bytes go; -1: no buffer in hand

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;
    std::vector<std::vector<char>> m_freeBuffers;
    size_t m_buffersMade = 0;
    bool m_failed = false;

    // The writing thread's only until it has been joined.
    std::exception_ptr m_error;
    std::unique_ptr<TemporarySibling> m_file;  // the item being written

    std::thread m_thread;  // last: starts once everything above exists
};

class Extraction {
public:
    Extraction(const fs::path& archivePath, const fs::path& destination, ArchiveAfterOpening after,
               const fs::path& within, uint64_t maxItemSize, std::vector<fs::path>* written,
               std::string_view onlyItem)
        : m_archivePath(archivePath),
          m_destination(destination),
          m_after(after),
          m_within(within.empty() ? destination : within),
          m_maxItemSize(maxItemSize),
          m_written(written),
          m_onlyItem(onlyItem) {}

    void Run() {
        // Declared before the reader, which reads from it until it is freed.
        FileDescriptor source = OpenForReading(m_archivePath);
        if (!source.Valid()) {
            throw Error("Cannot open archive " + Utf8FromPath(m_archivePath) + ": " +
                        SystemErrorText(errno));
        }
        if (m_after == ArchiveAfterOpening::Keep) {
            ReadItems(source.Get());
            return;
        }
        RemoveFile(m_archivePath);
        try {
            ReadItems(source.Get());
        } catch (...) {
            PutArchiveBack(source);
            throw;
        }
    }

private:
    void ReadItems(int source) {
        ArchiveReader reader(archive_read_new());
        if (!reader) {
            throw Error("Cannot read archive " + Utf8FromPath(m_archivePath) + ": out of memory");
        }
        archive_read_support_format_7zip(reader.get());
        FileStatus status;
        const bool known = StatusOf(source, status) == 0;
        const bool small = known && status.size <= kWrittenInline;
        // A small archive is read in one block of its own size: a block larger than needed is
        // fresh memory to map and fault in for every archive of a run.
        const size_t block =
            small ? static_cast<size_t>(std::max<uint64_t>(kSmallestReadBlock, status.size))
                  : kReadBlockSize;
        if (archive_read_open_fd(reader.get(), source, block) != ARCHIVE_OK) {
            throw Error("Cannot open archive " + Utf8FromPath(m_archivePath) + ": " +
                        LibraryMessage(reader.get(), "not a readable 7z archive"));
        }
        FileWriter writer(!small);
        try {
            for (;;) {
                archive_entry* entry = nullptr;
                int status = archive_read_next_header(reader.get(), &entry);
                if (status == ARCHIVE_EOF) {
                    break;
                }
                if (status != ARCHIVE_OK) {
                    // A warning here means a name that cannot be converted: no sound output
                    // path.
                    throw Error(
                        "Cannot read archive " + Utf8FromPath(m_archivePath) + ": " +
                        LibraryMessage(reader.get(), "the archive is damaged or truncated"));
                }
                ExtractItem(reader.get(), entry, writer);
            }
        } catch (...) {
            // Items handed over before the failing one are still written; a failure the
            // writer met among them comes first, in archive order.
            std::exception_ptr failure = std::current_exception();
            writer.Abort();
            writer.Finish();
            std::rethrow_exception(failure);
        }
        writer.Finish();
    }

    void ExtractItem(archive* reader, archive_entry* entry, FileWriter& writer) {
        std::string stored = EntryNameUtf8(entry);
        if (!m_onlyItem.empty()) {
            CheckIsTheOnlyItem(entry, stored);
        }
        if (archive_entry_symlink(entry) != nullptr || archive_entry_hardlink(entry) != nullptr ||
            archive_entry_filetype(entry) == AE_IFLNK) {
            throw Error("Archive " + Utf8FromPath(m_archivePath) + " holds the link \"" + stored +
                        "\"; links are not extracted");
        }
        std::optional<std::vector<std::string>> components = ContainedComponents(stored);
        if (!components) {
            throw Error("Archive " + Utf8FromPath(m_archivePath) + " holds \"" + stored +
                        "\", which lies outside the destination folder");
        }
        // Matched without regard to letter case where the exact name is missing, as the list's
        // paths are: an item "l2.ini" replaces an existing "L2.ini" instead of standing beside
        // it (and being fetched again at every check).
        std::string relative;
        for (const std::string& component : *components) {
            relative += (relative.empty() ? "" : "/") + component;
        }
        if (!m_onlyItem.empty()) {
            relative = m_onlyItem;  // the entry's own spelling of the name
        }
        const fs::path output = ResolveRelative(m_destination, relative);

        mode_t type = archive_entry_filetype(entry);
        if (type == AE_IFDIR) {
            // No folder is created: one the archive names must already be there.
            if (!IsFolder(output)) {
                throw Error("Cannot extract \"" + stored + "\" from " +
                            Utf8FromPath(m_archivePath) + ": folder " + Utf8FromPath(output) +
                            " does not exist");
            }
            return;
        }
        if (type != AE_IFREG && type != 0) {
            throw Error("Archive " + Utf8FromPath(m_archivePath) + " holds \"" + stored +
                        "\", which is neither a file nor a folder");
        }
        if (components->empty()) {
            throw Error("Archive " + Utf8FromPath(m_archivePath) + " holds a file named \"" +
                        stored + "\", which names no file in the destination folder");
        }
        if (!IsFolder(output.parent_path())) {
            throw Error("Cannot extract \"" + stored + "\" from " + Utf8FromPath(m_archivePath) +
                        ": folder " + Utf8FromPath(output.parent_path()) + " does not exist");
        }
        // The item's folder is reached from a handle of the game folder without leaving it: a
        // link in the way that leads out fails the item.
        FileDescriptor folder;
        try {
            folder = OpenFolderBeneath(m_within, output.parent_path());
        } catch (const IoError& failure) {
            throw Error("Cannot extract \"" + stored + "\" from " + Utf8FromPath(m_archivePath) +
                        ": " + failure.what());
        }
        // -1: the archive does not say.
        const int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
        if (size >= 0) {
            CheckRoomFor(folder.Get(), size, stored);
        }

        if (archive_entry_size_is_set(entry) &&
            static_cast<uint64_t>(archive_entry_size(entry)) > m_maxItemSize) {
            throw TooLarge(stored);
        }
        if (m_written != nullptr) {
            m_written->push_back(output);
        }
        writer.Begin(std::move(folder), output, (archive_entry_perm(entry) & 0111) != 0);
        int64_t end = 0;
        for (;;) {
            const void* block = nullptr;
            size_t length = 0;
            la_int64_t offset = 0;
            int status = archive_read_data_block(reader, &block, &length, &offset);
            if (status == ARCHIVE_EOF) {
                break;
            }
            if (status != ARCHIVE_OK) {
                // A CRC mismatch of a stored item comes as a warning after its last block; any
                // outcome but a clean block means the data cannot be trusted.
                throw Error("Cannot extract \"" + stored + "\" from " +
                            Utf8FromPath(m_archivePath) + ": " +
                            LibraryMessage(reader, "data error"));
            }
            if (size >= 0 && offset + static_cast<int64_t>(length) > size) {
                throw Error("Cannot extract \"" + stored + "\" from " +
                            Utf8FromPath(m_archivePath) + ": its data run past its size of " +
                            std::to_string(size) + " bytes");
            }
            if (length > 0) {
                end = std::max<int64_t>(end, offset + static_cast<int64_t>(length));
                if (static_cast<uint64_t>(end) > m_maxItemSize) {
                    throw TooLarge(stored);  // whatever its header claimed
                }
                writer.Write(block, length, offset);
            }
        }
        if (size >= 0 && end != size) {
            throw Error("Cannot extract \"" + stored + "\" from " + Utf8FromPath(m_archivePath) +
                        ": its data end after " + std::to_string(end) + " of " +
                        std::to_string(size) + " bytes");
        }
        writer.Commit(StoredTimes(entry).data());
    }

    // The one file the archive may hold, once: a second item, a folder, or a file under another
    // name (which could replace any file of the folder, the launcher's settings included).
    void CheckIsTheOnlyItem(archive_entry* entry, const std::string& stored) {
        const bool file =
            archive_entry_filetype(entry) == AE_IFREG || archive_entry_filetype(entry) == 0;
        if (m_sawOnlyItem || !file || !EqualNoCaseAscii(stored, m_onlyItem)) {
            throw UnlistedItem("Archive " + Utf8FromPath(m_archivePath) + " holds \"" + stored +
                               "\"; it may hold only the file " + std::string(m_onlyItem));
        }
        m_sawOnlyItem = true;
    }

    Error TooLarge(const std::string& stored) const {
        return Error("Cannot extract \"" + stored + "\" from " + Utf8FromPath(m_archivePath) +
                     ": it is larger than the " + std::to_string(m_maxItemSize) +
                     " bytes the update list gives");
    }

    // An item is not unpacked when it would leave its file system nearly full: the player's
    // system needs room too, and a game file cut short by a full disk helps no one.
    void CheckRoomFor(int folder, int64_t size, const std::string& stored) const {
        if (const auto problem = DiskRoomProblem(folder, static_cast<uint64_t>(size))) {
            throw Error("Cannot extract \"" + stored + "\" from " + Utf8FromPath(m_archivePath) +
                        ": " + *problem);
        }
    }

    // A failed extraction leaves the archive under its name, for a look at what arrived. At
    // worst (a kill meanwhile) a part of it is left, which the next download replaces. The
    // copy takes the name only once the archive is closed: Windows keeps a removed file's name
    // taken while the file is open.
    void PutArchiveBack(FileDescriptor& source) const noexcept {
        try {
            PendingFile back(m_archivePath);
            std::vector<char> buffer(1 << 20);
            for (uint64_t offset = 0;;) {
                const long long got = ReadAt(source.Get(), buffer.data(), buffer.size(), offset);
                if (got < 0 || WriteAll(back.Fd(), buffer.data(), static_cast<size_t>(got)) != 0) {
                    return;
                }
                if (got == 0) {
                    break;
                }
                offset += static_cast<uint64_t>(got);
            }
            source.Close();
            back.Commit();
        } catch (...) {
            // The archive is lost; the next run downloads it again.
        }
    }

    // Modification and access times as the archive stores them; one it lacks is left alone.
    // (Linux has no settable creation time.)
    static std::array<timespec, 2> StoredTimes(archive_entry* entry) {
        std::array<timespec, 2> times{};
        times[0].tv_nsec = kTimeLeftAlone;
        times[1].tv_nsec = kTimeLeftAlone;
        if (archive_entry_atime_is_set(entry)) {
            times[0].tv_sec = archive_entry_atime(entry);
            times[0].tv_nsec = archive_entry_atime_nsec(entry);
        }
        if (archive_entry_mtime_is_set(entry)) {
            times[1].tv_sec = archive_entry_mtime(entry);
            times[1].tv_nsec = archive_entry_mtime_nsec(entry);
        }
        return times;
    }

    const fs::path& m_archivePath;
    const fs::path& m_destination;
    ArchiveAfterOpening m_after;
    fs::path m_within;  // no item is written outside it
    uint64_t m_maxItemSize;
    std::vector<fs::path>* m_written;  // may be null
    std::string_view m_onlyItem;       // empty: any items
    bool m_sawOnlyItem = false;
};

}  // namespace

bool ArchiveSupportAvailable() {
    ArchiveReader reader(archive_read_new());
    return reader && archive_read_support_format_7zip(reader.get()) == ARCHIVE_OK;
}

void ExtractArchive(const std::filesystem::path& archive, const std::filesystem::path& destination,
                    ArchiveAfterOpening after, const std::filesystem::path& within,
                    std::uint64_t maxItemSize, std::vector<std::filesystem::path>* written,
                    std::string_view onlyItem) {
    ScopedUtf8Locale utf8;
    Extraction(archive, destination, after, within, maxItemSize, written, onlyItem).Run();
}

std::uint64_t UnsignedUnpackBound(std::uint64_t listedArchiveSize) {
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t scaled = listedArchiveSize > most / kUnsignedUnpackRatio
                                     ? most
                                     : listedArchiveSize * kUnsignedUnpackRatio;
    return std::max(scaled, kUnsignedUnpackFloor);
}

}  // namespace vestrel
