#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"
#include "x2t_task.h"

namespace vz {

struct AppState;
class WindowControl;
class AppControl;
class Dialogs;
class Printers;
class Shell;
class Clipboard;
class Executor;
class MainThread;

// What a handler may reach besides its JSON arguments.
struct Context {
    AppState& state;
    WindowControl& window;
    AppControl& app;
    ConverterSetup converter {};
    Dialogs* dialogs = nullptr;
    Printers* printers = nullptr;
    Shell* shell = nullptr;
    Clipboard* clipboard = nullptr;
    // The program that prints a PDF to a named printer: run as <program> -d <printer> -- <pdf>.
    std::filesystem::path print_program = "lp";
    // This program, for a new window of its own; empty means the running executable.
    std::filesystem::path self_program;
    // Remembers a document in the recent-files list; start-up wires it to the list's store.
    std::function<void(std::filesystem::path const&)> record_recent;
};

enum class ArgType { String, Boolean, Integer, Array, Object };
enum class Presence { Required, Optional };
enum class Nullable { No, Yes };

struct ArgSpec {
    std::string_view name;
    ArgType type;
    Presence presence = Presence::Required;
    Nullable nullable = Nullable::No;
};

using Handler = std::function<Result<Json>(Json const& args, Context& context)>;

struct Command {
    std::string_view name;
    std::vector<ArgSpec> args;
    Handler handler;
};

// Every command the page may invoke, with the argument schema the channel checks before any
// handler runs.
class CommandTable {
public:
    void add(Command command);
    Command const* find(std::string_view name) const;
    std::vector<std::string_view> names() const;

private:
    std::map<std::string_view, Command, std::less<>> m_commands;
};

// Checks the arguments against the command's schema; the error is the channel's own text.
Result<void> check_arguments(Command const& command, Json const& args);

struct ParsedMessage {
    std::string command;
    Json args;
};

// The page posts {cmd, args}; args may be absent or null for commands without arguments.
Result<ParsedMessage> parse_command_message(std::string_view message_json);

using Reply = std::function<void(Result<Json>)>;

// Routes one message to its handler on a worker and hands the answer back on the main thread.
// Every message gets exactly one reply.
class Dispatcher {
public:
    Dispatcher(CommandTable const& table, Context context, Executor& executor, MainThread& main_thread);

    void dispatch(std::string_view message_json, Reply reply);

    // Runs the handler on the calling thread; used by dispatch's worker and by tests.
    Result<Json> run(ParsedMessage const& message);

private:
    CommandTable const& m_table;
    Context m_context;
    Executor& m_executor;
    MainThread& m_main_thread;
};

} // namespace vz
