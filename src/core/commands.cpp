/*
 * Holds the table of named commands, checks their arguments, and carries each message from the
 * page to its handler and back. dispatch parses the JSON text, looks up the command and checks its
 * arguments on the calling thread, replying at once on any error. Otherwise it submits run to the
 * executor and posts the result back through the main thread, where reply is called. run repeats
 * the lookup and check so it also works when called alone, and turns exceptions from the handler
 * into error results.
 */
#include "commands.h"

#include <cmath>
#include <exception>
#include <fmt/format.h>

#include "platform.h"

namespace vz {

void CommandTable::add(Command command)
{
    // The name is copied before command is moved into the map; a second add under the same name
    // replaces the first.
    auto name = command.name;
    m_commands.insert_or_assign(name, std::move(command));
}

Command const* CommandTable::find(std::string_view name) const
{
    auto it = m_commands.find(name);
    // Answers null for an unknown name; otherwise the pointer refers to the entry inside the
    // table's map.
    return it == m_commands.end() ? nullptr : &it->second;
}

std::vector<std::string_view> CommandTable::names() const
{
    std::vector<std::string_view> names;
    // Names come in the map's iteration order and view the map's own keys.
    for (auto const& [name, command] : m_commands)
        names.push_back(name);
    return names;
}

namespace {

bool has_type(Json const& value, ArgType type)
{
    switch (type) {
    case ArgType::String:
        return value.is_string();
    case ArgType::Boolean:
        return value.is_boolean();
    case ArgType::Integer:
        // The page's numbers are doubles; a whole number is an integer.
        if (value.is_number_integer())
            return true;
        if (value.is_number_float()) {
            double number = value.get<double>();
            // Example: 3.0 passes and 3.5 fails; NaN and infinities fail before the cast.
            return std::isfinite(number) && number == static_cast<double>(static_cast<long long>(number));
        }
        return false;
    case ArgType::Array:
        return value.is_array();
    case ArgType::Object:
        return value.is_object();
    }
    return false;
}

std::string_view type_name(ArgType type)
{
    switch (type) {
    case ArgType::String:
        return "a string";
    case ArgType::Boolean:
        return "a boolean";
    case ArgType::Integer:
        return "an integer";
    case ArgType::Array:
        return "an array";
    case ArgType::Object:
        return "an object";
    }
    return "a value";
}

} // namespace

Result<void> check_arguments(Command const& command, Json const& args)
{
    // Only the specs are walked, so arguments a command does not declare are ignored; the first
    // failing spec, in declaration order, gives the error.
    for (auto const& spec : command.args) {
        auto it = args.find(spec.name);
        if (it == args.end()) {
            if (spec.presence == Presence::Optional)
                continue;
            return fail(fmt::format("missing argument `{}` for command `{}`", spec.name, command.name));
        }
        // null passes for a nullable or optional argument; for a required, non-nullable one it
        // goes on to the type check and fails there.
        if (it->is_null() && (spec.nullable == Nullable::Yes || spec.presence == Presence::Optional))
            continue;
        if (!has_type(*it, spec.type)) {
            // The message offers null only when null would have been accepted, e.g. "must be a
            // string or null".
            auto expected = spec.nullable == Nullable::Yes ? fmt::format("{} or null", type_name(spec.type))
                                                           : std::string(type_name(spec.type));
            return fail(fmt::format("argument `{}` of command `{}` must be {}", spec.name, command.name, expected));
        }
    }
    return {};
}

Result<ParsedMessage> parse_command_message(std::string_view message_json)
{
    static constexpr std::string_view kMalformed = "malformed command message: expected an object with a command name `cmd`";
    // Parsing without exceptions marks bad JSON as discarded instead of throwing.
    auto message = Json::parse(message_json, nullptr, false);
    if (message.is_discarded() || !message.is_object())
        return fail(std::string(kMalformed));
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string() || cmd->get_ref<std::string const&>().empty())
        return fail(std::string(kMalformed));

    ParsedMessage parsed { .command = cmd->get<std::string>(), .args = Json::object() };
    auto args = message.find("args");
    // Absent and null args both leave an empty object, so handlers always get an object:
    // {"cmd":"x"} runs x with {}.
    if (args != message.end() && !args->is_null()) {
        if (!args->is_object())
            return fail(fmt::format("arguments of command `{}` must be an object", parsed.command));
        parsed.args = std::move(*args);
    }
    return parsed;
}

Dispatcher::Dispatcher(CommandTable const& table, Context context, Executor& executor, MainThread& main_thread)
    : m_table(table)
    , m_context(context)
    , m_executor(executor)
    , m_main_thread(main_thread)
{
}

Result<Json> Dispatcher::run(ParsedMessage const& message)
{
    auto const* command = m_table.find(message.command);
    if (!command)
        return fail(fmt::format("unknown command `{}`", message.command));
    if (auto checked = check_arguments(*command, message.args); !checked)
        return fail(checked.error());
    // Exceptions never cross the channel: they become the command's error text.
    try {
        // The handler's own error results pass through unchanged.
        return command->handler(message.args, m_context);
    } catch (std::exception const& error) {
        return fail(fmt::format("command `{}` failed: {}", message.command, error.what()));
    } catch (...) {
        return fail(fmt::format("command `{}` failed", message.command));
    }
}

void Dispatcher::dispatch(std::string_view message_json, Reply reply)
{
    auto parsed = parse_command_message(message_json);
    if (!parsed) {
        reply(fail(parsed.error()));
        return;
    }
    // Unknown names and bad arguments are answered at once, without a trip to a worker.
    auto const* command = m_table.find(parsed->command);
    if (!command) {
        reply(fail(fmt::format("unknown command `{}`", parsed->command)));
        return;
    }
    if (auto checked = check_arguments(*command, parsed->args); !checked) {
        reply(fail(checked.error()));
        return;
    }
    // The work keeps this, so the dispatcher must outlive queued commands; the reply is moved
    // through both hops and called once, on the main thread.
    m_executor.submit([this, message = std::move(*parsed), reply = std::move(reply)]() mutable {
        auto result = run(message);
        m_main_thread.post([reply = std::move(reply), result = std::move(result)]() mutable { reply(std::move(result)); });
    });
}

} // namespace vz
