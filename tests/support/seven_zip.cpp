// Running 7zz for tests and damaging archives: see seven_zip.h.
#include "seven_zip.h"

#include <fstream>
#include <random>
#include <stdexcept>

#include "paths.h"
#include "run_command.h"
#include "temp_dir.h"
#include "utf16.h"

namespace vestrel::test {

namespace {

// Builds 7zz command lines, runs them through RunCommand and turns a failed exit status into an
// exception that carries the output. MakeArchive is a layer over RunSevenZip, while the byte
// helpers work on files directly: a test can find an item's data with OffsetOf and pass that
// position to FlipBytes to damage it.
std::string SevenZipProgram() {
#ifdef _WIN32
    // The Windows build of the same 7-Zip, which the build puts beside the test programs.
    return Utf8FromPath(ProgramFolder() / "7zz.exe");
#else
    return "7zz";
#endif
}

}  // namespace

std::string RunSevenZip(const std::filesystem::path& folder, const std::vector<std::string>& args) {
    std::vector<std::string> argv{SevenZipProgram()};
    argv.insert(argv.end(), args.begin(), args.end());
    CommandResult result = RunCommand(folder, argv);
    if (result.exitCode != 0) {
        std::string line;
        for (const std::string& arg : argv) {
            line += (line.empty() ? "" : " ") + arg;
        }
        throw std::runtime_error(line + " in " + Utf8FromPath(folder) + " failed:\n" +
                                 result.output);
    }
    return result.output;
}

void MakeArchive(const std::filesystem::path& folder, const std::filesystem::path& archive,
                 const std::vector<std::string>& items, const std::vector<std::string>& switches) {
    std::vector<std::string> args{"a", "-bd", "-y"};
    args.insert(args.end(), switches.begin(), switches.end());
    // Ends the switches, so an archive or item whose name starts with a dash is taken as a name.
    args.push_back("--");
    args.push_back(Utf8FromPath(archive));
    args.insert(args.end(), items.begin(), items.end());
    RunSevenZip(folder, args);
}

std::size_t OffsetOf(const std::filesystem::path& file, std::string_view needle) {
    std::string bytes = ReadFile(file);
    std::size_t offset = bytes.find(needle);
    if (offset == std::string::npos) {
        throw std::runtime_error("bytes not found in " + Utf8FromPath(file));
    }
    return offset;
}

void FlipBytes(const std::filesystem::path& file, std::size_t offset, std::size_t count) {
    std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes(count, '\0');
    stream.seekg(static_cast<std::streamoff>(offset));
    stream.read(bytes.data(), static_cast<std::streamsize>(count));
    for (char& byte : bytes) {
        // Each byte is sure to change, 0x37 becoming 0xC8, and a second flip of the same range
        // restores it.
        byte = static_cast<char>(~byte);
    }
    // Reading moved the position forward, so it goes back before the write.
    stream.seekp(static_cast<std::streamoff>(offset));
    stream.write(bytes.data(), static_cast<std::streamsize>(count));
    // One check covers all steps: a range running past the end of the file fails the read, which
    // makes the write do nothing, and the error surfaces here.
    if (!stream) {
        throw std::runtime_error("cannot change bytes of " + Utf8FromPath(file));
    }
}

std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        // Keeps the low 8 bits of each draw. The standard fixes mt19937's sequence, so a seed
        // gives the same bytes on every platform.
        byte = static_cast<char>(generator());
    }
    return bytes;
}

}  // namespace vestrel::test
