/*
 * Recognises legacy binary Office files from their compound-file stream names or their extension,
 * and converts files with LibreOffice's soffice run headless. soffice_convert finds soffice on
 * PATH, copies the source into a scratch folder named after the process id, runs soffice there in
 * a process group of its own under a time limit, then reads back the converted file. The scratch
 * folder and everything in it is removed when soffice_convert returns, but the soffice profile
 * beside it is kept for later runs. A missing soffice, a timeout or a missing or empty output
 * becomes a refusal telling the user what to do.
 */
#include "legacy.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "refusal.h"

namespace x2t {
namespace {

namespace fs = std::filesystem;

// Names compare case-insensitively, so "workbook" matches "Workbook".
bool has_entry(const std::vector<std::string>& entries, std::string_view name) {
    return std::any_of(entries.begin(), entries.end(), [&](const std::string& e) { return iequals(e, name); });
}

// soffice as the shell would find it on PATH.
std::optional<fs::path> find_soffice() {
    const char* path = std::getenv("PATH");
    // With PATH unset, a fixed list of directories is searched instead.
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        // Each colon-separated segment is tried in order; an empty segment is skipped, not taken
        // as the current directory.
        auto colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        if (!dir.empty()) {
            fs::path candidate = fs::path(dir) / "soffice";
            // Both checks are needed: a directory named soffice can pass the executable test.
            if (::access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

// A file URL for the profile folder: every byte outside the unreserved set is escaped.
std::string file_url(const fs::path& folder) {
    static const char* kHex = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : folder.string()) {
        // Other bytes become %XX in upper-case hex, e.g. a space (0x20) becomes "%20".
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

enum class Ended { Exited, TimedOut };

// Runs the program in a process group of its own, so that a time limit stops everything it
// started (soffice starts soffice.bin).
Result<Ended> run_group(const std::vector<std::string>& args, const fs::path& log, std::chrono::seconds limit) {
    // The argv pointers point into `args`, which outlives the execv.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) return fail(std::string("cannot start LibreOffice: ") + std::strerror(errno));
    // Child and parent both put the child in a group whose id is its pid, so the group exists
    // before any kill(-pid) whichever process runs first.
    if (pid == 0) {
        ::setpgid(0, 0);
        // If opening /dev/null or the log fails, the child keeps the parent's descriptor for that
        // stream.
        int in = ::open("/dev/null", O_RDONLY);
        int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in >= 0) ::dup2(in, 0);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    Ended ended = Ended::Exited;
    while (true) {
        // Polls every 20 ms; EINTR retries, any other waitpid error ends the wait and counts as
        // Exited.
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) break;
        // On timeout the whole group is killed and the child reaped so no zombie is left.
        if (std::chrono::steady_clock::now() >= deadline) {
            ended = Ended::TimedOut;
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Whatever it left running goes with it.
    ::kill(-pid, SIGKILL);
    // Exited says nothing about the exit status; success is judged by the output file.
    return ended;
}

// Owns a folder and removes it with its contents on destruction, ignoring errors; copying is
// deleted so only one owner removes it.
class ScratchFolder {
public:
    explicit ScratchFolder(fs::path folder) : m_folder(std::move(folder)) {}
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& path() const { return m_folder; }

private:
    fs::path m_folder;
};

}  // namespace

// Lower-cased first, so "DOT" gives Doc; templates map to the same kind as documents.
LegacyKind legacy_kind_of_extension(std::string_view extension) {
    std::string ext = ascii_lower(extension);
    if (ext == "doc" || ext == "dot") return LegacyKind::Doc;
    if (ext == "xls" || ext == "xlt") return LegacyKind::Xls;
    if (ext == "ppt" || ext == "pot") return LegacyKind::Ppt;
    return LegacyKind::None;
}

// Stream names win over the extension, and Word is checked before Excel and PowerPoint.
LegacyKind legacy_kind(const std::vector<std::string>& entries, std::string_view extension) {
    if (has_entry(entries, "WordDocument")) return LegacyKind::Doc;
    if (has_entry(entries, "Workbook") || has_entry(entries, "Book")) return LegacyKind::Xls;
    if (has_entry(entries, "PowerPoint Document")) return LegacyKind::Ppt;
    return legacy_kind_of_extension(extension);
}

bool is_encrypted_package(const std::vector<std::string>& entries) {
    return has_entry(entries, "EncryptionInfo") || has_entry(entries, "EncryptedPackage");
}

// None gives "", which callers must not use as an extension.
const char* modern_extension(LegacyKind kind) {
    switch (kind) {
        case LegacyKind::Doc: return "docx";
        case LegacyKind::Xls: return "xlsx";
        case LegacyKind::Ppt: return "pptx";
        case LegacyKind::None: break;
    }
    return "";
}

// Only an integer from 1 to 86400 is accepted; "0", "abc" or an unset variable give 120 seconds.
std::chrono::seconds soffice_time_limit() {
    const char* setting = std::getenv("VELORA_ZEDI_SOFFICE_TIME_LIMIT");
    long long seconds = 0;
    if (setting && parse_int(setting, seconds) && seconds >= 1 && seconds <= 24 * 3600)
        return std::chrono::seconds(seconds);
    return std::chrono::seconds(120);
}

Result<std::string> soffice_convert(const fs::path& source, std::string_view shown_extension,
                                    std::string_view to_extension, const SofficeRun& run, bool for_saving) {
    std::string shown(shown_extension);
    std::string wanted(to_extension);
    auto soffice = find_soffice();
    if (!soffice) {
        // Saving names the kind from the target extension, opening from the shown one; e.g. saving
        // to "xls" suggests ".xlsx", an unknown kind suggests ".docx".
        LegacyKind kind = legacy_kind_of_extension(for_saving ? wanted : shown);
        std::string modern = kind == LegacyKind::None ? "docx" : modern_extension(kind);
        if (for_saving)
            return refuse(Refusal::MissingProgram, "Saving ." + wanted + " files needs LibreOffice. Install it, or save the document as ." + modern + ".");
        return refuse(Refusal::MissingProgram, "Opening ." + shown + " files needs LibreOffice. Install it, or save the file as ." +
                                                   modern + " in another program.");
    }

    std::error_code error;
    fs::create_directories(run.work_folder, error);
    // Any folder left by an earlier run with the same pid is cleared first; only the error from
    // the last create_directories is checked.
    ScratchFolder scratch(run.work_folder / ("soffice_" + std::to_string(::getpid()) + "_unpacked"));
    fs::remove_all(scratch.path(), error);
    fs::create_directories(scratch.path() / "out", error);
    if (error) return fail("cannot prepare a folder for LibreOffice: " + error.message());
    // LibreOffice leaves lock files beside what it opens: it gets a copy, the user's file stays as it is.
    fs::path copy = scratch.path() / ("document." + (shown.empty() ? std::string("bin") : ascii_lower(shown)));
    // The copy is always named "document.<ext>" (lower-cased, "bin" without one), which fixes the
    // output name looked for below.
    fs::copy_file(source, copy, error);
    if (error) return fail("cannot copy " + quoted(source) + " for LibreOffice: " + error.message());
    // A profile of its own: a LibreOffice the user has open is neither used nor disturbed.
    fs::path profile = fs::absolute(run.work_folder / "soffice_profile", error);
    // The profile lies outside the scratch folder, so it survives the call and is reused by later
    // conversions.
    std::vector<std::string> args = {soffice->string(),
                                     "-env:UserInstallation=" + file_url(profile),
                                     "--headless",
                                     "--invisible",
                                     "--norestore",
                                     "--nolockcheck",
                                     "--convert-to",
                                     wanted,
                                     "--outdir",
                                     (scratch.path() / "out").string(),
                                     copy.string()};
    // soffice's output goes to a log inside the scratch folder, so it is removed with it.
    auto ended = run_group(args, scratch.path() / "soffice.log", run.time_limit);
    if (!ended) return fail(ended.error());
    // E.g. "the .doc file" when opening, "the .doc document" when saving.
    std::string what = "the ." + shown + (for_saving ? " document" : " file");
    if (*ended == Ended::TimedOut)
        return refuse(Refusal::HelperFailed, "LibreOffice did not finish converting " + what + " within " +
                                                 std::to_string(run.time_limit.count()) + " seconds and was stopped");
    // soffice names its output after the input's stem, e.g. out/document.docx for "docx".
    fs::path result = scratch.path() / "out" / ("document." + wanted);
    // A missing or empty file counts as a failed conversion.
    if (!fs::is_regular_file(result, error) || fs::file_size(result, error) == 0)
        return refuse(Refusal::HelperFailed, "LibreOffice could not convert " + what + " (it wrote no ." + wanted + " file)");
    // The result is read before `scratch` goes out of scope and deletes it.
    return read_file(result);
}

}  // namespace x2t
