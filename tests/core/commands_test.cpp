/*
 * Tests how the Dispatcher turns raw JSON messages into handler calls against a CommandTable whose
 * commands declare typed arguments. Each message gets exactly one reply: the handler's result, or
 * an error text naming the command and argument at fault. Argument checks happen before any worker
 * receives the job, which a recording executor that only queues work makes visible, since the test
 * can run the queued job itself and watch when the reply arrives.
 */
#include "commands.h"

#include <stdexcept>

#include "app_state.h"
#include "test_support.h"

namespace vz {
namespace {

class DispatcherTest : public ::testing::Test {
protected:
    // The table covers every argument shape checked below: a required string, a required integer
    // that may be null, an optional string, a boolean, a handler that throws and one that returns
    // an error.
    DispatcherTest()
    {
        m_table.add({ .name = "open_file", .args = { { "path", ArgType::String } }, .handler = echo });
        m_table.add({ .name = "save_changes",
                      .args = { { "changes", ArgType::Array }, { "deleteIndex", ArgType::Integer, Presence::Required, Nullable::Yes },
                                { "count", ArgType::Integer } },
                      .handler = echo });
        m_table.add({ .name = "recovery_discard", .args = { { "id", ArgType::String, Presence::Optional } }, .handler = echo });
        m_table.add({ .name = "set_document_modified", .args = { { "modified", ArgType::Boolean } }, .handler = echo });
        m_table.add({ .name = "explode", .args = {}, .handler = [](Json const&, Context&) -> Result<Json> {
                         throw std::runtime_error("boom");
                     } });
        m_table.add({ .name = "refuse", .args = {}, .handler = [](Json const&, Context&) -> Result<Json> { return fail("Cannot read x: gone"); } });
    }

    // Dispatches one raw message and collects every reply it gets.
    std::vector<Result<Json>> send(std::string const& message)
    {
        std::vector<Result<Json>> replies;
        // With inline executors the reply callback runs before dispatch returns, so the vector is
        // complete here.
        m_dispatcher.dispatch(message, [&replies](Result<Json> reply) { replies.push_back(std::move(reply)); });
        return replies;
    }

    Result<Json> send_one(std::string const& message)
    {
        auto replies = send(message);
        EXPECT_EQ(replies.size(), 1u) << message;
        // An empty list becomes an error so the caller's checks fail cleanly instead of reading a
        // missing element.
        return replies.empty() ? fail("no reply") : replies.front();
    }

    // Returns the checked arguments unchanged, so tests see exactly what reaches a handler.
    static Result<Json> echo(Json const& args, Context&) { return args; }

    CommandTable m_table;
    AppState m_state;
    test::FakeWindow m_window;
    test::FakeApp m_app;
    test::InlineExecutor m_inline;
    Dispatcher m_dispatcher { m_table, { m_state, m_window, m_app }, m_inline, m_inline };
};

TEST_F(DispatcherTest, RunsTheHandlerWithItsArguments)
{
    // Arguments that are not declared, like "extra", are passed through untouched.
    EXPECT_EQ(send_one(R"({"cmd":"open_file","args":{"path":"/a.docx","extra":1}})"), (Json { { "path", "/a.docx" }, { "extra", 1 } }));
    // 2.0 passes as an integer because it has no fraction, and reaches the handler still as 2.0.
    EXPECT_EQ(send_one(R"({"cmd":"save_changes","args":{"changes":[],"deleteIndex":null,"count":2.0}})")->at("count"), 2.0);
    EXPECT_EQ(send_one(R"({"cmd":"recovery_discard","args":{}})"), Json::object());
    // A missing or null args field counts as an empty object when no argument is required.
    EXPECT_EQ(send_one(R"({"cmd":"recovery_discard"})"), Json::object());
    EXPECT_EQ(send_one(R"({"cmd":"recovery_discard","args":null})"), Json::object());
}

TEST_F(DispatcherTest, AnswersEveryBadMessageWithTheChannelsText)
{
    struct Case {
        std::string message;
        std::string error;
    };
    std::string const malformed = "malformed command message: expected an object with a command name `cmd`";
    // Null is refused for a string unless the argument is declared nullable, as deleteIndex is; a
    // missing, empty or non-string cmd, a non-object message, and text that is not JSON all share
    // one text; a thrown exception is wrapped with the command name, while a returned error passes
    // through as is.
    Case const cases[] = {
        { R"({"cmd":"no_such","args":{}})", "unknown command `no_such`" },
        { R"({"cmd":"open_file","args":{}})", "missing argument `path` for command `open_file`" },
        { R"({"cmd":"open_file","args":{"path":3}})", "argument `path` of command `open_file` must be a string" },
        { R"({"cmd":"open_file","args":{"path":null}})", "argument `path` of command `open_file` must be a string" },
        { R"({"cmd":"set_document_modified","args":{"modified":"yes"}})", "argument `modified` of command `set_document_modified` must be a boolean" },
        { R"({"cmd":"save_changes","args":{"changes":[],"deleteIndex":1.5,"count":1}})",
          "argument `deleteIndex` of command `save_changes` must be an integer or null" },
        { R"({"cmd":"save_changes","args":{"changes":"x","deleteIndex":null,"count":1}})",
          "argument `changes` of command `save_changes` must be an array" },
        { R"({"cmd":"save_changes","args":{"changes":[],"count":1}})", "missing argument `deleteIndex` for command `save_changes`" },
        { R"({"cmd":"recovery_discard","args":{"id":5}})", "argument `id` of command `recovery_discard` must be a string" },
        { R"({"cmd":"open_file","args":[1]})", "arguments of command `open_file` must be an object" },
        { R"({"args":{}})", malformed },
        { R"({"cmd":"","args":{}})", malformed },
        { R"({"cmd":7})", malformed },
        { R"("open_file")", malformed },
        { "not json", malformed },
        { "", malformed },
        { R"({"cmd":"explode"})", "command `explode` failed: boom" },
        { R"({"cmd":"refuse"})", "Cannot read x: gone" },
    };
    for (auto const& c : cases) {
        auto reply = send_one(c.message);
        ASSERT_FALSE(reply) << c.message;
        EXPECT_EQ(reply.error(), c.error) << c.message;
    }
}

// A recording executor shows that argument errors never reach a worker.
class RecordingExecutor final : public Executor {
public:
    std::vector<std::function<void()>> queued;
    void submit(std::function<void()> work) override { queued.push_back(std::move(work)); }
};

TEST_F(DispatcherTest, ChecksArgumentsBeforeAnyWorkerRuns)
{
    RecordingExecutor workers;
    Dispatcher dispatcher(m_table, { m_state, m_window, m_app }, workers, m_inline);
    int replies = 0;
    // A missing argument is answered at once, with nothing queued.
    dispatcher.dispatch(R"({"cmd":"open_file","args":{}})", [&](Result<Json> reply) {
        ++replies;
        EXPECT_FALSE(reply);
    });
    EXPECT_EQ(replies, 1);
    EXPECT_TRUE(workers.queued.empty());

    dispatcher.dispatch(R"({"cmd":"open_file","args":{"path":"/x"}})", [&](Result<Json> reply) {
        ++replies;
        EXPECT_TRUE(reply);
    });
    // A valid message is only queued; its reply waits until the queued work is run by hand.
    ASSERT_EQ(workers.queued.size(), 1u);
    EXPECT_EQ(replies, 1);
    workers.queued.front()();
    EXPECT_EQ(replies, 2);
}

} // namespace
} // namespace vz
