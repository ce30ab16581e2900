// vestrel-publish: the operator's command that turns a game client folder into the update
// directory the launcher reads. The work is in publisher.cpp; this is the command line and the
// progress bar.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "crc.h"
#include "errors.h"
#include "file_descriptor.h"
#include "file_io.h"
#include "minisign.h"
#include "publisher.h"
#include "signed_list.h"
#include "update_list.h"
#include "utf16.h"

namespace {

// Turns the command line into PublishOptions, then either makes a signing key or calls Publish
// once. main checks values as it reads them and returns 2 for a wrong command line; failures
// during the work arrive as exceptions and become 1. A signing key is loaded before Publish is
// called, so a wrong password ends the run before any publishing. The progress bar, the summary
// and errors go to standard error, while this text and a new public key go to standard output. The
// ranges named here are enforced in main and have to be changed in both places.
constexpr const char* kUsage =
    "Usage: vestrel-publish [options] CLIENT_DIR UPDATE_DIR\n"
    "\n"
    "Publishes the game client in CLIENT_DIR as the update directory UPDATE_DIR that the\n"
    "launcher reads: one 7z archive per file at its path + \".7z\", and updates.lst naming every\n"
    "file with its CRC-32. Run it again after changing the client: only changed and new files\n"
    "are packed, and the archives of removed files are deleted. updates.lst is replaced last,\n"
    "so the directory can be served while it is updated.\n"
    "\n"
    "Options:\n"
    "  --startup GLOB  files the launcher checks at every start (may be repeated); every\n"
    "                  other file is checked when the player asks for a full check\n"
    "  --exclude GLOB  files to leave out (may be repeated)\n"
    "  --self NAME     the launcher's own executable, NAME in the top folder of CLIENT_DIR;\n"
    "                  published as NAME.New in NAME.7z, and the launcher replaces itself\n"
    "                  when it differs\n"
    "  --level N       LZMA2 compression level, 0 (fastest) to 9 (smallest); default 6\n"
    "  --jobs N        files packed side by side; default one per core\n"
    "  --patch-bases K patches from each of the last K versions of a changed file (default 3;\n"
    "                  0: no patches); the versions are kept in the history folder\n"
    "  --patch-min-size BYTES\n"
    "                  files smaller than this get no patches (default 65536)\n"
    "  --patch-level N zstd level of the patches, 1 to 22; default 19\n"
    "  --patch-threads N\n"
    "                  zstd threads for each patch; default 1 (0: the packing thread)\n"
    "  --history DIR   where the versions for patches are kept; default UPDATE_DIR.history\n"
    "                  beside UPDATE_DIR. Never serve it\n"
    "  --quiet         no progress bar\n"
    "  --key FILE      sign the list with the secret key in FILE (updates.lst.minisig)\n"
    "  --expires DATE  the list expires at DATE (YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ, UTC)\n"
    "                  or after +DAYS; launchers with a key refuse it afterwards\n"
    "  --channel NAME  the signed channel of this update directory (default: its folder\n"
    "                  name); launchers with a channel set install only their own\n"
    "  --password-file FILE\n"
    "                  the secret key's password is the first line of FILE (for scripts);\n"
    "                  without it the password is asked for on the terminal\n"
    "  --help          this text\n"
    "\n"
    "       vestrel-publish --generate-key FILE [--no-password | --password-file FILE]\n"
    "\n"
    "Makes a new signing key: the secret key goes to FILE (mode 0600, sealed with a password\n"
    "unless --no-password; never overwritten), the public key is printed. Keep FILE off the\n"
    "update server. Keys and signatures are those of the minisign tool.\n"
    "\n"
    "Patterns match paths below CLIENT_DIR, with \"/\" (or \"\\\") between folders and without\n"
    "regard to letter case: \"*\" is any run of characters within a name, \"?\" one character,\n"
    "\"[abc]\" one of a set, \"**\" any number of folders. A pattern without \"/\" is matched\n"
    "against every name along a path (\"*.log\" is every log file, \"cache\" everything in any\n"
    "folder called cache); one with \"/\" from the top (\"system/*.ini\", \"/readme.txt\"), and a\n"
    "folder it matches brings everything inside. An updates.lst in the top folder of CLIENT_DIR\n"
    "is never published: the launcher keeps its downloaded list there.\n"
    "\n"
    "Exit status: 0 published, 1 nothing changed because of an error, 2 wrong command line.\n";

// Returns the exit status, so that main can report and leave in one statement.
int UsageError(const std::string& message) {
    std::fprintf(stderr, "vestrel-publish: %s\n(vestrel-publish --help shows the usage)\n",
                 message.c_str());
    return 2;
}

// Adds "es" after "ch" and "s" otherwise: "1 patch", "2 patches", "0 files". A noun with another
// kind of plural would need a case of its own.
std::string Count(size_t count, const std::string& noun) {
    return std::to_string(count) + " " + noun +
           (count == 1             ? ""
            : noun.ends_with("ch") ? "es"
                                   : "s");
}

std::string Bytes(double bytes) {
    const char* units[] = {"B", "KB", "MB", "GB", "TB"};
    int unit = 0;
    // Steps are of 1000, not 1024: 1536000 becomes 1536 KB, then 1.536, shown as "1.5 MB". The
    // bound on unit keeps the index inside units, so very large sizes stay in TB.
    while (bytes >= 1000 && unit < 4) {
        bytes /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
}

std::string Duration(double seconds) {
    // Rounds to the nearest second before splitting, so 59.6 shows as "1:00" and not as "0:60".
    // 3725 seconds show as "1:02:05".
    long total = static_cast<long>(seconds + 0.5);
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                      total % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    }
    return text;
}

// One line on the terminal, redrawn in place: bar, files, bytes, rate, time left.
class ProgressBar {
public:
    // The rate is measured from construction, so the bar should be made just before the work
    // starts. A steady clock keeps changes of the system time out of it.
    ProgressBar() : m_start(std::chrono::steady_clock::now()) {}

    // Needs bytesDone to be no more than bytesTotal. The time left and the empty part of the bar
    // are unsigned differences, which would wrap to huge values otherwise.
    void Draw(const vestrel::PublishProgress& progress) {
        double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        // With no bytes to do the bar is full, which also avoids dividing zero by zero.
        double fraction = progress.bytesTotal == 0 ? 1.0
                                                   : static_cast<double>(progress.bytesDone) /
                                                         static_cast<double>(progress.bytesTotal);
        // The average since the start, not the speed of the moment, so the time left moves
        // smoothly. With 250 of 1000 bytes done after 5 seconds the rate is 50, and 750 / 50 gives
        // "0:15".
        double rate = elapsed > 0 ? static_cast<double>(progress.bytesDone) / elapsed : 0;
        std::string left = "--:--";
        if (rate > 0 && progress.bytesDone > 0) {
            left = Duration(static_cast<double>(progress.bytesTotal - progress.bytesDone) / rate);
        }
        char tail[160];
        std::snprintf(tail, sizeof tail, " %3d%%  %zu/%zu files  %s/%s  %s/s  %s left",
                      static_cast<int>(fraction * 100), progress.filesDone, progress.filesTotal,
                      Bytes(static_cast<double>(progress.bytesDone)).c_str(),
                      Bytes(static_cast<double>(progress.bytesTotal)).c_str(), Bytes(rate).c_str(),
                      left.c_str());
        int columns = Columns();
        // The 3 stands for the two brackets and one column left free. With 80 columns and a tail
        // of 60 the bar is 17 wide, and the line is 17 + 2 + 60 = 79 long.
        int barWidth =
            std::max(10, std::min(40, columns - static_cast<int>(std::strlen(tail)) - 3));
        int filled = static_cast<int>(fraction * barWidth);
        std::string line = "[" + std::string(static_cast<size_t>(filled), '#') +
                           std::string(static_cast<size_t>(barWidth - filled), '-') + "]" + tail;
        // On a narrow terminal the minimum of 10 can make the line too long. It is cut, because a
        // wrapped line could not be redrawn: "\r" goes back only to the start of the last row. The
        // line is plain ASCII, so bytes equal columns.
        if (static_cast<int>(line.size()) > columns - 1) {
            line.resize(static_cast<size_t>(std::max(0, columns - 1)));
        }
        // "\r" returns to the start of the line, and the escape sequence erases what a longer
        // earlier line left behind it.
        std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
        std::fflush(stderr);
    }

    // Leaves the bar's line, so that the next message starts on a line of its own.
    void Finish() { std::fprintf(stderr, "\n"); }

private:
    static int Columns() { return vestrel::TerminalColumns(); }

    std::chrono::steady_clock::time_point m_start;
};

// Takes plain decimal digits only, without sign or spaces, and sets value only on success.
bool ParseNumber(std::string_view text, int low, int high, int& value) {
    // Six digits are at most 999999, so the sum below cannot overflow an int.
    if (text.empty() || text.size() > 6) {
        return false;
    }
    int number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        number = number * 10 + (c - '0');
    }
    if (number < low || number > high) {
        return false;
    }
    value = number;
    return true;
}

// Asks on the terminal with echo off; throws when there is no terminal to ask on.
std::string AskPassword(const char* prompt) {
    // No value means that nothing could be asked. An empty answer is a value and is passed on, so
    // callers that cannot use one have to check for it.
    std::optional<std::string> password = vestrel::AskHidden(prompt);
    if (!password) {
        throw vestrel::Error("No terminal to ask for the password on; use --password-file");
    }
    return std::move(*password);
}

std::string ReadTextFile(const std::string& path) {
    // Binary mode keeps the bytes as they are, which is why PasswordFromFile has to deal with "\r"
    // itself.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw vestrel::Error("Cannot read " + path);
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string PasswordFromFile(const std::string& path) {
    std::string text = ReadTextFile(path);
    // Without a line break, find gives npos and the whole text is kept. A file with "abc\r\nnote"
    // gives "abc".
    text = text.substr(0, text.find('\n'));
    if (!text.empty() && text.back() == '\r') {
        text.pop_back();
    }
    if (text.empty()) {
        throw vestrel::Error("The password file " + path + " holds no password on its first line");
    }
    return text;
}

int GenerateKey(const std::string& file, bool noPassword, const std::string& passwordFile) {
    std::string password;
    if (!noPassword) {
        if (!passwordFile.empty()) {
            password = PasswordFromFile(passwordFile);
        } else {
            password = AskPassword("Password for the new secret key: ");
            // Asked twice because the typing is not shown: a slip would seal the key with a
            // password nobody knows.
            if (password != AskPassword("The same password again: ")) {
                throw vestrel::Error("The passwords differ; no key was made");
            }
            // An empty password is also what --no-password leaves here, so pressing Enter must not
            // quietly make a key without one.
            if (password.empty()) {
                throw vestrel::Error("An empty password; use --no-password for a key without one");
            }
        }
    }
    const vestrel::SecretKey key = vestrel::SecretKey::Generate();
    const std::string text = vestrel::SecretKeyFileText(key, password);
    // Never over an existing key: that would lose the key every launcher trusts.
    const std::filesystem::path path = vestrel::PathFromUtf8(file);
    vestrel::FileDescriptor out = vestrel::CreatePrivateFile(path);
    if (!out.Valid()) {
        throw vestrel::Error("Cannot create " + file + ": " + std::strerror(errno));
    }
    // Close is checked as well, since a write error may show only then. The partial file is
    // removed, so that it does not stand in the way of the next try.
    if (vestrel::WriteAll(out.Get(), text.data(), text.size()) != 0 || out.Close() != 0) {
        vestrel::RemoveFile(path);
        throw vestrel::Error("Cannot write " + file);
    }
    // Printed last, so that no public key is given out whose secret half was not stored.
    std::fputs(vestrel::PublicKeyFile(key.Public()).c_str(), stdout);
    return 0;
}

vestrel::SecretKey LoadSigningKey(const std::string& file, const std::string& passwordFile) {
    const std::string text = ReadTextFile(file);
    std::string password;
    // The file itself tells whether it is sealed. For a key without a password nothing is asked,
    // and a given password file is not even read.
    if (vestrel::SecretKeyNeedsPassword(text)) {
        password = !passwordFile.empty() ? PasswordFromFile(passwordFile)
                                         : AskPassword("Password for the secret key: ");
    }
    return vestrel::ReadSecretKeyFile(text, password);
}

// "+DAYS" from now, or a UTC date.
bool ParseExpiry(const std::string& text, std::int64_t& seconds) {
    if (!text.empty() && text[0] == '+') {
        int days = 0;
        // The number starts at 1, so "+0" is refused. "+30" adds 30 * 86400 = 2592000 seconds to
        // the present time.
        if (!ParseNumber(std::string_view(text).substr(1), 1, 36500, days)) {
            return false;
        }
        // Multiplied in 64 bits: 36500 days are 3153600000 seconds, more than a 32-bit int holds.
        seconds = static_cast<std::int64_t>(std::time(nullptr)) + std::int64_t{days} * 86400;
        return true;
    }
    const auto parsed = vestrel::ParseUtcText(text);
    if (!parsed) {
        return false;
    }
    seconds = *parsed;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // The loop runs to argc but reads args, so it relies on one entry for each argument.
    const std::vector<std::string> args = vestrel::Utf8Arguments(argc, argv);
    vestrel::PublishOptions options;
    bool quiet = false;
    std::string generateKey;
    std::string keyFile;
    std::string passwordFile;
    bool noPassword = false;
    std::vector<std::string> folders;
    for (int i = 1; i < argc; ++i) {
        std::string arg = args[i];
        std::string value;
        bool hasValue = false;
        // Splits "--name=value" at the first "=", so the value may hold more of them: "--key=a=b"
        // gives "a=b". A bare "--" and folder names are left whole.
        if (arg.rfind("--", 0) == 0 && arg.size() > 2) {
            if (size_t equals = arg.find('='); equals != std::string::npos) {
                value = arg.substr(equals + 1);
                arg.resize(equals);
                hasValue = true;
            }
        }
        // The value is the part after "=", even when that is empty, or else the next argument.
        // Moving i on keeps the loop from reading that argument again as an option or folder. It
        // is taken even when it starts with "-".
        auto takeValue = [&]() -> bool {
            if (hasValue) {
                return true;
            }
            if (i + 1 >= argc) {
                return false;
            }
            value = args[++i];
            return true;
        };
        if (arg == "--help" || arg == "-h") {
            // Leaves at once, so arguments after --help are not looked at, while a mistake before
            // it is reported first.
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--quiet" || arg == "-q") {
            quiet = true;
        } else if (arg == "--no-password" || arg == "-W") {
            noPassword = true;
        } else if (arg == "--startup" || arg == "--exclude" || arg == "--self" ||
                   arg == "--level" || arg == "--jobs" || arg == "--generate-key" ||
                   arg == "--key" || arg == "--password-file" || arg == "--expires" ||
                   arg == "--channel" || arg == "--patch-bases" || arg == "--patch-min-size" ||
                   arg == "--patch-level" || arg == "--patch-threads" || arg == "--history") {
            // One place fetches the value for all names listed above. A new option with a value
            // needs both an entry in that list and a branch below.
            if (!takeValue()) {
                return UsageError(arg + " needs a value");
            }
            if (arg == "--generate-key") {
                generateKey = value;
            } else if (arg == "--key") {
                keyFile = value;
            } else if (arg == "--password-file") {
                passwordFile = value;
            } else if (arg == "--expires") {
                std::int64_t seconds = 0;
                // "+DAYS" counts from the moment the option is read, not from the end of
                // publishing.
                if (!ParseExpiry(value, seconds)) {
                    return UsageError("--expires needs YYYY-MM-DD, YYYY-MM-DDTHH:MM:SSZ or +DAYS");
                }
                options.expires = seconds;
            } else if (arg == "--channel") {
                options.channel = value;
            } else if (arg == "--patch-bases" || arg == "--patch-threads") {
                int number = 0;
                // The two options share this branch but not their upper bound: 16 versions or 256
                // threads. Zero is allowed for both.
                if (!ParseNumber(value, 0, arg == "--patch-bases" ? 16 : 256, number)) {
                    return UsageError(arg + (arg == "--patch-bases"
                                                 ? " must be a number from 0 to 16"
                                                 : " must be a number from 0 to 256"));
                }
                (arg == "--patch-bases" ? options.patchBases : options.patchThreads) =
                    static_cast<unsigned>(number);
            } else if (arg == "--patch-level") {
                if (!ParseNumber(value, 1, 22, options.patchLevel)) {
                    return UsageError("--patch-level must be a number from 1 to 22");
                }
            } else if (arg == "--patch-min-size") {
                // Not ParseNumber, whose six digits would end at 999999 bytes.
                const auto size = vestrel::ParseUnsignedDecimal(value);
                if (!size) {
                    return UsageError("--patch-min-size must be a number of bytes");
                }
                options.patchMinSize = *size;
            } else if (arg == "--history") {
                if (value.empty()) {
                    return UsageError("--history needs a folder");
                }
                options.historyDir = vestrel::PathFromUtf8(value);
            } else if (arg == "--startup") {
                // Patterns add up when the option is repeated; for an option with a single value
                // the last one counts.
                options.startupGlobs.push_back(value);
            } else if (arg == "--exclude") {
                options.excludeGlobs.push_back(value);
            } else if (arg == "--self") {
                options.selfName = value;
                if (value.empty()) {
                    return UsageError("--self needs a file name");
                }
            } else if (arg == "--level") {
                if (!ParseNumber(value, 0, 9, options.compressionLevel)) {
                    return UsageError("--level must be a number from 0 to 9");
                }
            } else {
                // Only --jobs is left for this last branch. A name added to the list above without
                // a branch of its own would end up here and be read as a number of jobs.
                int jobs = 0;
                if (!ParseNumber(value, 1, 1024, jobs)) {
                    return UsageError("--jobs must be a number from 1 to 1024");
                }
                options.jobs = static_cast<unsigned>(jobs);
            }
        } else if (arg == "--") {
            // Everything after "--" is a folder, so a folder whose name starts with "-" can be
            // given.
            for (++i; i < argc; ++i) {
                folders.push_back(args[i]);
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is too short to count as an option and becomes a folder name.
            return UsageError("unknown option " + arg);
        } else {
            folders.push_back(arg);
        }
    }
    // Handled before the folders are counted, because making a key takes none. This branch returns
    // in every case, so a key is never made and used in the same run.
    if (!generateKey.empty()) {
        if (!folders.empty() || !keyFile.empty()) {
            return UsageError("--generate-key makes a key and publishes nothing");
        }
        if (noPassword && !passwordFile.empty()) {
            return UsageError("--no-password and --password-file exclude each other");
        }
        try {
            return GenerateKey(generateKey, noPassword, passwordFile);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vestrel-publish: %s\n", e.what());
            return 1;
        }
    }
    // Counted after the whole line is read, so options may stand before, between or after the two
    // folders.
    if (folders.size() != 2) {
        return UsageError("give the client folder and the update folder");
    }
    if (!keyFile.empty()) {
        try {
            // Done outside the publishing block below, so that the message can name the key file
            // and no bar has been started yet.
            options.signingKey = LoadSigningKey(keyFile, passwordFile);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vestrel-publish: %s: %s\n", keyFile.c_str(), e.what());
            return 1;
        }
    }
    options.clientDir = vestrel::PathFromUtf8(folders[0]);
    options.updateDir = vestrel::PathFromUtf8(folders[1]);

    vestrel::BuildCRC32Table();
    // The bar redraws itself with control characters, which would only clutter a log file. The
    // summary hangs on the same flag, so a successful run that is quiet or redirected prints
    // nothing.
    const bool onTerminal = !quiet && vestrel::StandardErrorIsTerminal();
    // Stands outside the try block because both the callback and the catch use it.
    ProgressBar bar;
    try {
        // Without a bar an empty function is passed, so there is nothing for Publish to call.
        vestrel::PublishResult result = vestrel::Publish(
            options, onTerminal ? [&](const vestrel::PublishProgress& p) { bar.Draw(p); }
                                : std::function<void(const vestrel::PublishProgress&)>{});
        if (onTerminal) {
            bar.Finish();
            std::fprintf(stderr,
                         "Published %s into %s: %s written, %zu kept, %zu removed; %s written, "
                         "%zu kept, %zu removed.\n",
                         Count(result.files, "file").c_str(),
                         vestrel::Utf8FromPath(options.updateDir).c_str(),
                         Count(result.packed, "archive").c_str(), result.kept, result.removed,
                         Count(result.patches, "patch").c_str(), result.patchesKept,
                         result.patchesRemoved);
        }
    } catch (const std::exception& e) {
        // Ends the bar's line first; otherwise the error would be printed straight after the bar.
        if (onTerminal) {
            bar.Finish();
        }
        std::fprintf(stderr, "vestrel-publish: %s\n", e.what());
        return 1;
    }
    return 0;
}
