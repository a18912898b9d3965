#include "process.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "file_lock.h"

extern char** environ;

namespace vz {

namespace {

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

Result<Pipe> make_pipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return fail(std::strerror(errno));
    return Pipe { UniqueFd(fds[0]), UniqueFd(fds[1]) };
}

// Runs in the forked child: only async-signal-safe calls until exec. A failure is reported
// through the status pipe as the errno value.
[[noreturn]] void exec_child(pid_t parent, int out, int err, int status, char const* folder, char const* program,
                             char* const* argv, bool search_path)
{
    auto die = [status](int code) {
        int value = code;
        [[maybe_unused]] auto written = ::write(status, &value, sizeof value);
        ::_exit(127);
    };
    ::setpgid(0, 0);
    // The signal fires when the forking thread ends; worker threads live as long as the process.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        die(errno);
    // The parent may have died before the signal was armed.
    if (::getppid() != parent)
        ::_exit(127);
    int null = ::open("/dev/null", O_RDONLY);
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
        die(errno);
    if (::chdir(folder) != 0)
        die(errno);
    // Signals the parent ignores stay ignored across exec; the converter gets default handling.
    ::signal(SIGPIPE, SIG_DFL);
    if (search_path)
        ::execvpe(program, argv, environ);
    else
        ::execve(program, argv, environ);
    die(errno);
    ::_exit(127);
}

} // namespace

Result<ProcessOutput> run_process(std::filesystem::path const& program, std::vector<std::string> const& arguments,
                                  std::filesystem::path const& working_folder, ProcessLimits limits)
{
    auto out = make_pipe();
    auto err = make_pipe();
    auto status = make_pipe();
    if (!out || !err || !status)
        return fail(!out ? out.error() : !err ? err.error() : status.error());

    std::vector<char*> argv;
    std::string program_text = program.string();
    argv.push_back(program_text.data());
    std::vector<std::string> copies = arguments;
    for (auto& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::string folder_text = working_folder.string();

    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0)
        return fail(std::strerror(errno));
    if (pid == 0) {
        // A bare name is looked up in PATH, as a shell would.
        exec_child(parent, out->write.get(), err->write.get(), status->write.get(), folder_text.c_str(), program_text.c_str(),
                   argv.data(), !program.has_parent_path());
    }
    // Set the group from both sides so that a kill at the time limit never misses it.
    ::setpgid(pid, pid);
    out->write.reset();
    err->write.reset();
    status->write.reset();

    int start_error = 0;
    ssize_t got = 0;
    while ((got = ::read(status->read.get(), &start_error, sizeof start_error)) < 0 && errno == EINTR) { }
    if (got == sizeof start_error) {
        int ignored = 0;
        while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) { }
        return fail(std::strerror(start_error));
    }

    using Clock = std::chrono::steady_clock;
    auto deadline = limits.time_limit ? std::optional(Clock::now() + *limits.time_limit) : std::nullopt;

    ProcessOutput output;
    std::array<pollfd, 2> fds { { { out->read.get(), POLLIN, 0 }, { err->read.get(), POLLIN, 0 } } };
    std::array<std::string*, 2> sinks { &output.standard_output, &output.standard_error };
    int open_streams = 2;
    char buffer[65536];
    while (open_streams > 0) {
        int wait_ms = -1;
        if (deadline && !output.timed_out) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0) {
                // The converter may have started helpers; the group takes them all.
                ::kill(-pid, SIGKILL);
                output.timed_out = true;
            } else {
                wait_ms = static_cast<int>(std::min<long long>(left, 60'000));
            }
        }
        int ready = ::poll(fds.data(), fds.size(), wait_ms);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            auto count = ::read(fds[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open_streams;
            }
        }
    }

    int wait_status = 0;
    while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) { }
    if (WIFEXITED(wait_status))
        output.exit_code = WEXITSTATUS(wait_status);
    return output;
}

Result<void> start_detached(std::filesystem::path const& program, std::vector<std::string> const& arguments)
{
    // The exec error comes back through a pipe that closes on a successful exec.
    auto status = make_pipe();
    if (!status)
        return fail(status.error());
    std::vector<std::string> argv_text { program.string() };
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : argv_text)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    pid_t child = ::fork();
    if (child < 0)
        return fail(std::strerror(errno));
    if (child == 0) {
        // Only async-signal-safe calls from here on. The middle process exits at once, so the
        // program is adopted by the system instead of waiting to be reaped by us.
        ::setsid();
        pid_t grandchild = ::fork();
        if (grandchild != 0)
            ::_exit(grandchild < 0 ? 1 : 0);
        ::execve(argv[0], argv.data(), environ);
        int error = errno;
        [[maybe_unused]] auto ignored = ::write(status->write.get(), &error, sizeof error);
        ::_exit(127);
    }
    status->write.reset();
    int middle = 0;
    while (::waitpid(child, &middle, 0) < 0 && errno == EINTR) { }
    if (!WIFEXITED(middle) || WEXITSTATUS(middle) != 0)
        return fail("Cannot start a new process: fork failed");
    int error = 0;
    ssize_t got;
    while ((got = ::read(status->read.get(), &error, sizeof error)) < 0 && errno == EINTR) { }
    if (got == static_cast<ssize_t>(sizeof error))
        return fail(fmt::format("Cannot start {}: {}", program.string(), std::strerror(error)));
    return {};
}

} // namespace vz
