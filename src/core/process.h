#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "result.h"

namespace vz {

struct ProcessOutput {
    // Absent when the process did not exit by itself (killed by a signal).
    std::optional<int> exit_code;
    std::string standard_output;
    std::string standard_error;
    // The run outlived its time limit and its process group was killed.
    bool timed_out = false;
};

struct ProcessLimits {
    // No limit when absent. Past it the whole process group is killed.
    std::optional<std::chrono::milliseconds> time_limit;
};

// Starts a program with the given arguments and working folder, captures both output streams in
// full and waits for its end. The environment is inherited. The program runs in a process group
// of its own and dies with this process (a parent-death signal), so that a killed program leaves
// no converter behind. The error is the system's text when the program cannot be started.
Result<ProcessOutput> run_process(std::filesystem::path const& program, std::vector<std::string> const& arguments,
                                  std::filesystem::path const& working_folder, ProcessLimits limits = {});

// Starts a program that lives on by itself: in a session of its own, not a child of this process
// (so it is never left a zombie and outlives this process). Does not wait for it. The error is
// the system's text when the program cannot be started.
Result<void> start_detached(std::filesystem::path const& program, std::vector<std::string> const& arguments);

} // namespace vz
