// Kept answers of update addresses: see kept_answers.h.
#include "kept_answers.h"

#include <fstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "paths.h"
#include "sha256.h"
#include "whole_file.h"

namespace vestrel {
namespace {

// A kept file: this line, the ETag line, the Last-Modified line, the body's SHA-256 line, then
// the body. Written under another name and renamed, without waiting for the disk: a copy is
// only a cache, and one cut short by a power loss fails its hash and is not used.
constexpr std::string_view kFirstLine = "vestrel kept answer 2\n";

bool HasLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

}  // namespace

KeptAnswers::KeptAnswers(std::filesystem::path folder, std::size_t maxBody)
    : m_folder(std::move(folder)), m_maxBody(maxBody) {}

std::filesystem::path KeptAnswers::FileOf(const std::string& address) const {
    // Any address names a file of the folder by its hash, without a character a file name
    // could not hold.
    return m_folder / (ToHex(Sha256Of(address)) + ".kept");
}

std::optional<KeptAnswer> KeptAnswers::Find(const std::string& address) const noexcept {
    if (m_folder.empty()) {
        return std::nullopt;
    }
    try {
        // Read by the file's size: the cap bounds what is read, not what is set aside for it.
        FileBytes read;
        if (ReadWholeFile(FileOf(address), m_maxBody + 4096, read) != 0) {
            return std::nullopt;
        }
        const std::string_view bytes = read.View();
        if (!bytes.starts_with(kFirstLine)) {
            return std::nullopt;
        }
        const std::size_t etagStart = kFirstLine.size();
        const std::size_t etagEnd = bytes.find('\n', etagStart);
        const std::size_t modifiedEnd =
            etagEnd == std::string_view::npos ? etagEnd : bytes.find('\n', etagEnd + 1);
        const std::size_t hashEnd =
            modifiedEnd == std::string_view::npos ? modifiedEnd : bytes.find('\n', modifiedEnd + 1);
        if (hashEnd == std::string_view::npos) {
            return std::nullopt;
        }
        KeptAnswer answer{
            .etag = std::string(bytes.substr(etagStart, etagEnd - etagStart)),
            .lastModified = std::string(bytes.substr(etagEnd + 1, modifiedEnd - etagEnd - 1)),
            .body = std::string(bytes.substr(hashEnd + 1)),
        };
        if ((answer.etag.empty() && answer.lastModified.empty()) ||
            answer.body.size() > m_maxBody ||
            bytes.compare(modifiedEnd + 1, hashEnd - modifiedEnd - 1,
                          ToHex(Sha256Of(answer.body))) != 0) {
            return std::nullopt;
        }
        return answer;
    } catch (...) {
        return std::nullopt;  // out of memory: as if nothing were kept
    }
}

void KeptAnswers::Keep(const std::string& address, const KeptAnswer& answer) const noexcept {
    if (m_folder.empty()) {
        return;
    }
    if ((answer.etag.empty() && answer.lastModified.empty()) || HasLineBreak(answer.etag) ||
        HasLineBreak(answer.lastModified) || answer.body.size() > m_maxBody) {
        Forget(address);
        return;
    }
    try {
        std::error_code ignored;
        std::filesystem::create_directories(m_folder, ignored);
        std::string bytes(kFirstLine);
        bytes += answer.etag + '\n' + answer.lastModified + '\n';
        bytes += ToHex(Sha256Of(answer.body)) + '\n';
        bytes += answer.body;
        const std::filesystem::path file = FileOf(address);
        std::filesystem::path written = file;
        written += ".new";
        {
            std::ofstream out(written, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            out.close();
            if (!out) {
                throw std::runtime_error("not written");
            }
        }
        std::filesystem::rename(written, file);
    } catch (...) {
        try {
            std::error_code ignored;
            std::filesystem::remove(FileOf(address).concat(".new"), ignored);
        } catch (...) {
            // Left for the next Keep, which writes over it.
        }
        Forget(address);
    }
}

void KeptAnswers::Forget(const std::string& address) const noexcept {
    if (m_folder.empty()) {
        return;
    }
    try {
        std::error_code ignored;
        std::filesystem::remove(FileOf(address), ignored);
    } catch (...) {
        // Nothing to forget, or it cannot be removed: the next check refuses it again.
    }
}

std::filesystem::path UserKeptListsFolder() {
    return UserDataFolder() / "lists";
}

}  // namespace vestrel
