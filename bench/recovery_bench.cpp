// Crash recovery under load.
//
//   recovery_bench latency [batches]      save_changes latency for 1 KiB batches, p50 and p99,
//                                         beside a bare append + fdatasync loop in the same run.
//   recovery_bench durability [rounds]    a child records batches and reports each "ok"; the
//                                         parent kills it with SIGKILL at a random moment, then
//                                         reads the changes file back. Every reported batch must
//                                         be there.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app_state.h"
#include "base64.h"
#include "recovery.h"

namespace {

namespace fs = std::filesystem;
std::FILE* g_out = stdout;
using Clock = std::chrono::steady_clock;

fs::path scratch_folder(std::string_view name)
{
    auto folder = fs::temp_directory_path() / fmt::format("velora-bench-{}-{}", name, ::getpid());
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// A change text of the accepted form, about `size` bytes long, distinct for each number.
std::string make_change(std::uint64_t number, std::size_t size)
{
    auto change = fmt::format("{};", number);
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    while (change.size() < size)
        change.push_back(kAlphabet[(number * 31 + change.size()) % kAlphabet.size()]);
    return change;
}

double percentile(std::vector<double> values, double fraction)
{
    std::ranges::sort(values);
    auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[index];
}

int run_latency(int batches)
{
    auto folder = scratch_folder("latency");
    vz::AppState state;
    state.data_folder = folder / "data";
    state.instance_id = "1-1";
    if (auto begun = vz::recovery_begin(state, "bench.docx", "word", vz::base64_encode("DOCY;v1;{}")); !begun) {
        std::fprintf(stderr, "recovery_begin failed: %s\n", begun.error().c_str());
        return 1;
    }
    std::vector<double> recorded;
    std::vector<double> bare;
    auto bare_file = folder / "bare.json";
    int fd = ::open(bare_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    // Interleaved, so both loops see the same disk conditions.
    for (int i = 0; i < batches; ++i) {
        std::vector<std::string> batch { make_change(static_cast<std::uint64_t>(i), 1024) };
        auto start = Clock::now();
        auto saved = vz::save_changes(state, batch, std::nullopt);
        recorded.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (!saved || *saved != vz::SaveOutcome::Ok) {
            std::fprintf(stderr, "save_changes failed at batch %d\n", i);
            return 1;
        }
        auto entry = fmt::format("\"{}\",", batch[0]);
        start = Clock::now();
        if (::write(fd, entry.data(), entry.size()) != static_cast<ssize_t>(entry.size()) || ::fdatasync(fd) != 0) {
            std::perror("bare append");
            return 1;
        }
        bare.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    ::close(fd);
    vz::end_active_recovery_session(state, vz::DiscardFolder::Yes);
    fs::remove_all(folder);

    auto p50 = percentile(recorded, 0.5);
    auto p99 = percentile(recorded, 0.99);
    auto bare_p50 = percentile(bare, 0.5);
    auto bare_p99 = percentile(bare, 0.99);
    std::fprintf(g_out, "save_changes 1 KiB batches: %d\n", batches);
    std::fprintf(g_out, "  save_changes       p50 %9.1f us   p99 %9.1f us\n", p50, p99);
    std::fprintf(g_out, "  append + fdatasync p50 %9.1f us   p99 %9.1f us\n", bare_p50, bare_p99);
    std::fprintf(g_out, "  ratio p50 %.2f (goal <= 1.20)   ratio p99 %.2f\n", p50 / bare_p50, p99 / bare_p99);
    return 0;
}

// What a changes file should hold after the batches 0..last. Every fifth batch first undoes the
// two most recent changes, as an editor undo followed by new typing does. With `undo_only` the
// last batch has done its undo but not yet appended its changes.
std::vector<std::string> expected_after(int last, bool undo_only = false)
{
    std::vector<std::string> changes;
    for (int k = 0; k <= last; ++k) {
        if (k % 5 == 4)
            changes.resize(changes.size() >= 2 ? changes.size() - 2 : 0);
        if (undo_only && k == last)
            break;
        for (int j = 0; j < 3; ++j)
            changes.push_back(make_change(static_cast<std::uint64_t>(k * 3 + j), 64 + (k * 7 + j) % 900));
    }
    return changes;
}

[[noreturn]] void record_until_killed(vz::AppState& state, int report_fd)
{
    std::vector<std::size_t> counts;
    std::size_t count = 0;
    for (int k = 0;; ++k) {
        std::optional<std::int64_t> delete_index;
        if (k % 5 == 4) {
            count = count >= 2 ? count - 2 : 0;
            delete_index = static_cast<std::int64_t>(count);
        }
        std::vector<std::string> batch;
        for (int j = 0; j < 3; ++j)
            batch.push_back(make_change(static_cast<std::uint64_t>(k * 3 + j), 64 + (k * 7 + j) % 900));
        count += batch.size();
        auto saved = vz::save_changes(state, batch, delete_index);
        if (!saved || *saved != vz::SaveOutcome::Ok)
            std::_Exit(3);
        auto line = fmt::format("ok {}\n", k);
        if (::write(report_fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            std::_Exit(4);
    }
}

int run_durability(int rounds)
{
    auto folder = scratch_folder("durability");
    std::mt19937_64 random(std::random_device {}());
    long lost = 0;
    long total_batches = 0;
    for (int round = 0; round < rounds; ++round) {
        vz::AppState state;
        state.data_folder = folder / fmt::format("data-{}", round);
        state.instance_id = "1-1";
        auto id = vz::recovery_begin(state, "bench.docx", "word", vz::base64_encode("DOCY;v1;{}"));
        if (!id) {
            std::fprintf(stderr, "recovery_begin failed: %s\n", id.error().c_str());
            return 1;
        }
        auto changes_file = vz::recovery_root(state.data_folder) / *id / vz::kChangesFile;
        int pipe_fds[2];
        if (::pipe(pipe_fds) != 0)
            return 1;
        auto child = ::fork();
        if (child == 0) {
            ::close(pipe_fds[0]);
            record_until_killed(state, pipe_fds[1]);
        }
        ::close(pipe_fds[1]);
        // The parent's copy of the session must not hold the folder's lock for the child.
        state.recovery.take();
        std::uniform_int_distribution<int> delay(0, 60'000);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);

        std::string reports;
        char buffer[4096];
        for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
            reports.append(buffer, static_cast<std::size_t>(n));
        ::close(pipe_fds[0]);
        int last = -1;
        for (std::size_t at = 0; (at = reports.find("ok ", at)) != std::string::npos; at += 3) {
            auto end = reports.find('\n', at);
            if (end == std::string::npos)
                break;
            last = std::atoi(reports.c_str() + at + 3);
        }
        total_batches += last + 1;
        auto read_back = vz::read_changes_file(changes_file);
        // The batch after the last report may have been under way at the kill: its undo done,
        // and any leading part of its changes written (a killed write can stop part way, and the
        // reader drops the torn entry). That is the editor's own state at some moment after the
        // last acknowledged batch, not a loss. Anything else is.
        auto undone = expected_after(last + 1, true);
        auto whole = expected_after(last + 1);
        bool within_next = read_back.size() >= undone.size() && read_back.size() <= whole.size()
            && std::equal(read_back.begin(), read_back.end(), whole.begin())
            && std::equal(undone.begin(), undone.end(), read_back.begin());
        bool intact = read_back == expected_after(last) || within_next;
        if (!intact) {
            lost += last + 1;
            std::fprintf(stderr, "round %d: last ok batch %d, read back %zu changes, expected %zu\n", round, last, read_back.size(),
                         expected_after(last).size());
        }
        fs::remove_all(state.data_folder);
    }
    fs::remove_all(folder);
    std::fprintf(g_out, "durability: %d kills, %ld acknowledged batches\n", rounds, total_batches);
    std::fprintf(g_out, "lost: %ld of %ld\n", lost, total_batches);
    return lost == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // The recovery commands log to standard output; the figures go to the real one.
    std::fflush(stdout);
    int report = ::dup(STDOUT_FILENO);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
    std::FILE* out = ::fdopen(report, "w");
    std::setvbuf(out, nullptr, _IOLBF, 0);
    g_out = out;
    std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "latency")
        return run_latency(argc > 2 ? std::atoi(argv[2]) : 2000);
    if (mode == "durability")
        return run_durability(argc > 2 ? std::atoi(argv[2]) : 200);
    std::fprintf(stderr, "usage: %s latency [batches] | durability [rounds]\n", argv[0]);
    return 2;
}
