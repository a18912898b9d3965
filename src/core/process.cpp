#include "process.h"

#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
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

} // namespace

Result<ProcessOutput> run_process(std::filesystem::path const& program, std::vector<std::string> const& arguments,
                                  std::filesystem::path const& working_folder)
{
    auto out = make_pipe();
    auto err = make_pipe();
    if (!out || !err)
        return fail(out ? err.error() : out.error());

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out->write.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, err->write.get(), 2);
    posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());

    std::vector<char*> argv;
    std::string program_text = program.string();
    argv.push_back(program_text.data());
    std::vector<std::string> copies = arguments;
    for (auto& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    // A bare name is looked up in PATH, as a shell would.
    auto spawn = program.has_parent_path() ? ::posix_spawn : ::posix_spawnp;
    int spawn_error = spawn(&pid, program_text.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    out->write.reset();
    err->write.reset();
    if (spawn_error != 0)
        return fail(std::strerror(spawn_error));

    ProcessOutput output;
    std::array<pollfd, 2> fds { { { out->read.get(), POLLIN, 0 }, { err->read.get(), POLLIN, 0 } } };
    std::array<std::string*, 2> sinks { &output.standard_output, &output.standard_error };
    int open_streams = 2;
    char buffer[65536];
    while (open_streams > 0) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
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

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (WIFEXITED(status))
        output.exit_code = WEXITSTATUS(status);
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
