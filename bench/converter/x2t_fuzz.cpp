// A short fuzzing run of the converter's readers: mutates seed documents and runs x2t on each
// under a memory and CPU bound, reporting crashes, runs killed by a bound, and slow inputs.
// Every reported input is kept in the output folder so that it can become a regression fixture.
//
//   x2t_fuzz [--x2t PATH] [--out DIR] [--runs N] [--seed N] [--slow SECONDS] SEED_FILE_OR_DIR...
//
// Seeds are .docx, .xlsx, .pptx, .txt and .csv files (folders are searched). Packages are mutated
// inside their parts (bytes flipped, ranges cut or repeated, elements nested deeply, sizes of
// numbers changed) and rezipped; plain files are mutated as bytes.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zip_package.h"

namespace fs = std::filesystem;

namespace {

// Each x2t run gets 2 GiB of address space and 30 seconds of CPU. Going past the CPU limit
// delivers SIGXCPU, which main counts as killed by a bound.
constexpr rlim_t kMemoryBound = 2ull << 30;
constexpr rlim_t kCpuSeconds = 30;

// Reads the whole file as bytes. A file that cannot be read gives an empty string, which
// Mutator::bytes turns into "<".
std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void spit(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

class Mutator {
public:
    explicit Mutator(unsigned seed) : m_rng(seed) {}

    // Returns a uniform value in [0, n - 1], and 0 for n = 0, so callers can pass an empty size
    // without a special case.
    std::size_t below(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(m_rng); }

    // Applies exactly one of six mutations, chosen uniformly, to its own copy of data.
    std::string bytes(std::string data) {
        // An empty input cannot be indexed, so it is replaced by a lone "<", the start of a
        // cut-off element.
        if (data.empty()) return "<";
        switch (below(6)) {
            case 0:  // flip a few bytes
                // XOR with 1..255 always changes the chosen byte, though two flips can land on the
                // same byte and cancel out.
                for (std::size_t i = 0, n = 1 + below(8); i < n; ++i) data[below(data.size())] ^= static_cast<char>(1 + below(255));
                break;
            case 1: {  // cut a range
                std::size_t at = below(data.size());
                // at is below size, so at least one byte is left to cut. The cut length is 1 to
                // min(rest, 4096).
                data.erase(at, below(std::min<std::size_t>(data.size() - at, 4096)) + 1);
                break;
            }
            case 2: {  // repeat a range many times
                std::size_t at = below(data.size());
                // substr stops at the end of data, so the piece is 1 to 256 bytes long. Up to
                // 20000 copies insert at most about 5 MB.
                std::string piece = data.substr(at, 1 + below(256));
                std::string repeated;
                for (std::size_t i = 0, n = 1 + below(20000); i < n; ++i) repeated += piece;
                data.insert(at, repeated);
                break;
            }
            case 3: {  // nest an element deeply where an element starts
                // Searches for '<' from a random point and falls back to the start if there is
                // none. Up to 100000 matched <a:x></a:x> pairs, about 1.1 MB, test how deep the
                // readers can recurse while the markup stays well-formed.
                std::size_t at = data.find('<', below(data.size()));
                if (at == std::string::npos) at = 0;
                std::size_t depth = 1 + below(100000);
                std::string open, close;
                for (std::size_t i = 0; i < depth; ++i) open += "<a:x>", close += "</a:x>";
                data.insert(at, open + close);
                break;
            }
            case 4: {  // make a number huge, negative or not a number
                std::size_t at = data.find_first_of("0123456789", below(data.size()));
                if (at == std::string::npos) break;
                static const char* kNumbers[] = {"99999999999999999999", "-1", "2147483648", "1e308", "NaN", "0"};
                std::size_t end = data.find_first_not_of("0123456789", at);
                // Replaces the whole digit run that starts at at, up to the end of data when no
                // non-digit follows.
                data.replace(at, (end == std::string::npos ? data.size() : end) - at, kNumbers[below(6)]);
                break;
            }
            default:  // truncate
                // Keeps a random prefix shorter than the data, possibly empty.
                data.resize(below(data.size()));
        }
        return data;
    }

    // Rewrites a zip package with one part mutated. If the input does not open as a zip, or
    // rezipping fails, the whole file is mutated as bytes instead. The scratch name includes the
    // process id, so separate fuzzer processes do not share it.
    std::string package(const std::string& original) {
        fs::path scratch = fs::temp_directory_path() / ("x2t-fuzz-" + std::to_string(getpid()) + ".zip");
        spit(scratch, original);
        auto zip = x2t::ZipReader::open(scratch);
        fs::remove(scratch);
        if (!zip) return bytes(original);
        std::vector<std::string> names = zip->names();
        // One part name, picked uniformly, gets the mutation; the other parts are copied as read.
        std::string victim = names.empty() ? "" : names[below(names.size())];
        x2t::ZipWriter out;
        for (const std::string& name : names) {
            auto part = zip->read(name);
            // A part that cannot be read is left out of the new package.
            if (!part) continue;
            out.add(name, name == victim ? bytes(*part) : *part);
        }
        auto rezipped = out.finish();
        return rezipped ? *rezipped : bytes(original);
    }

private:
    std::mt19937 m_rng;
};

// Holds the raw wait status, which main decodes with WIFSIGNALED and WEXITSTATUS, and the wall
// time until the child was reaped.
struct Outcome {
    int status = 0;
    double seconds = 0;
};

// Runs x2t on a parameter file with the bounds; a run past the wall time is killed.
Outcome run_x2t(const fs::path& x2t, const fs::path& params, double wall_seconds) {
    auto start = std::chrono::steady_clock::now();
    // The child must not inherit unwritten output: it would flush it a second time.
    std::cout.flush();
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        // The limits are set in the child between fork and exec, so they bind x2t and not the
        // fuzzer.
        rlimit memory{kMemoryBound, kMemoryBound}, cpu{kCpuSeconds, kCpuSeconds};
        setrlimit(RLIMIT_AS, &memory);
        setrlimit(RLIMIT_CPU, &cpu);
        // x2t's output is discarded. If the redirection fails, the child exits with 127, which
        // main counts as a crash.
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
        execl(x2t.c_str(), x2t.c_str(), params.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    // Polls every 2 ms instead of blocking, so the wall-time bound can be enforced. A run that
    // goes past it is killed with SIGKILL and reaped, so it reports as signalled.
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (elapsed > wall_seconds) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        usleep(2000);
    }
    return {status, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

// Always asks for target format 8192, so every run opens the input through a reader.
void write_params(const fs::path& file, const fs::path& from, const fs::path& to) {
    spit(file, "<?xml version=\"1.0\" encoding=\"utf-8\"?><TaskQueueDataConvert><m_sFileFrom>" + from.string() +
                   "</m_sFileFrom><m_sFileTo>" + to.string() + "</m_sFileTo><m_nFormatTo>8192</m_nFormatTo>"
                   "</TaskQueueDataConvert>");
}

}  // namespace

int main(int argc, char** argv) {
    // Defaults: x2t from the build-time X2T_PATH, findings in fuzz-findings, 500 runs, seed 1, and
    // slow meaning more than 5 s.
    fs::path x2t = X2T_PATH, out = "fuzz-findings";
    int runs = 500;
    unsigned seed = 1;
    double slow = 5;
    std::vector<fs::path> seeds;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << arg << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        // Any other argument is a seed. A folder is searched recursively for the five extensions;
        // anything else is taken as a file without being checked.
        if (arg == "--x2t") x2t = value();
        else if (arg == "--out") out = value();
        else if (arg == "--runs") runs = std::stoi(value());
        else if (arg == "--seed") seed = static_cast<unsigned>(std::stoul(value()));
        else if (arg == "--slow") slow = std::stod(value());
        else if (fs::is_directory(arg)) {
            for (const auto& entry : fs::recursive_directory_iterator(arg)) {
                std::string ext = entry.path().extension().string();
                if (ext == ".docx" || ext == ".xlsx" || ext == ".pptx" || ext == ".txt" || ext == ".csv")
                    seeds.push_back(entry.path());
            }
        } else seeds.emplace_back(arg);
    }
    if (seeds.empty()) {
        std::cerr << "usage: x2t_fuzz [--x2t PATH] [--out DIR] [--runs N] [--seed N] [--slow SECONDS] SEED...\n";
        return 2;
    }
    // Sorting makes the order independent of directory listing order, so the same --seed replays
    // the same inputs.
    std::sort(seeds.begin(), seeds.end());
    fs::create_directories(out);
    fs::path work = fs::temp_directory_path() / ("x2t-fuzz-work-" + std::to_string(getpid()));
    fs::create_directories(work);

    Mutator mutate(seed);
    int crashes = 0, bounded = 0, slow_runs = 0, refused = 0;
    double slowest = 0;
    for (int i = 0; i < runs; ++i) {
        // Seeds are taken in turn, and each run reads its file from disk again.
        const fs::path& from = seeds[static_cast<std::size_t>(i) % seeds.size()];
        std::string original = slurp(from);
        bool is_package = x2t::looks_like_zip(original);
        std::string mutated = is_package ? mutate.package(original) : mutate.bytes(original);
        // The input keeps the seed's extension, for example input.docx.
        fs::path input = work / ("input" + from.extension().string());
        spit(input, mutated);
        // The output folder is recreated for each run, so nothing from an earlier input remains in
        // it.
        fs::remove_all(work / "out");
        fs::create_directories(work / "out");
        write_params(work / "params.xml", input, work / "out" / "Editor.bin");
        // The wall bound is four times the slow threshold, 20 s by default.
        Outcome o = run_x2t(x2t, work / "params.xml", slow * 4);
        slowest = std::max(slowest, o.seconds);
        std::string verdict;
        // SIGKILL from the wall bound and SIGXCPU from the CPU limit count as bounded; any other
        // signal is a crash. Exit 1 counts as refused with a reason, and any other nonzero exit is
        // a crash.
        if (WIFSIGNALED(o.status)) {
            int sig = WTERMSIG(o.status);
            verdict = sig == SIGKILL || sig == SIGXCPU ? "bound" : "crash-signal-" + std::to_string(sig);
            (sig == SIGKILL || sig == SIGXCPU ? bounded : crashes)++;
        } else if (WEXITSTATUS(o.status) != 0 && WEXITSTATUS(o.status) != 1) {
            verdict = "crash-exit-" + std::to_string(WEXITSTATUS(o.status));
            ++crashes;
        } else if (WEXITSTATUS(o.status) == 1) {
            ++refused;
        }
        // A run counts as slow only when it has no other verdict, so a run killed at the wall
        // bound counts once, as bound.
        if (verdict.empty() && o.seconds > slow) {
            verdict = "slow";
            ++slow_runs;
        }
        if (!verdict.empty()) {
            // Kept as verdict, run index and extension, for example crash-signal-11-42.docx, so
            // inputs with the same verdict do not overwrite each other.
            fs::path kept = out / (verdict + "-" + std::to_string(i) + from.extension().string());
            spit(kept, mutated);
            std::cout << verdict << " after " << o.seconds << " s from " << from.filename().string() << ": " << kept.string()
                      << "\n";
        }
    }
    fs::remove_all(work);
    std::cout << runs << " runs: " << crashes << " crashes, " << bounded << " killed by a bound, " << slow_runs
              << " slower than " << slow << " s, " << refused << " refused with a reason; slowest " << slowest << " s\n";
    // The exit status is 1 only when there were crashes; bounded, slow and refused runs on their
    // own still exit 0.
    return crashes > 0 ? 1 : 0;
}
