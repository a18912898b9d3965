/*
 * Tests the printing commands. Printer names come from a JSON list. `print_document` converts the
 * instance's Editor.bin into print_output.pdf and records it in the state's `printed_pdf`.
 * `print_to_printer`, `print_with_dialog` and `open_pdf_viewer` then act only on that recorded
 * file, so each fixture test calls `print_document` first. The print program is a shell script
 * written into the test folder: it appends its arguments to printed.log and exits with
 * FAKE_LP_EXIT. FakePrinters and FakeShell record what the commands ask of the platform.
 */
#include "printing.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "app_state.h"
#include "commands.h"
#include "converter.h"
#include "fake_converter.h"
#include "platform.h"
#include "temp_layout.h"
#include "test_support.h"

namespace vz {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;
using ::testing::HasSubstr;

// An object gives its "Name" when that is a string and otherwise its "name", so
// {"Name":3,"name":"Hall"} gives "Hall". Entries that are not objects, or that have neither key,
// are skipped. A lone object counts as a one-entry list, and text that does not parse gives no
// names.
TEST(PrinterNamesTest, ComeFromNameOrLowerCaseName)
{
    struct Case {
        std::string json;
        std::vector<std::string> names;
    };
    Case const cases[] = {
        { R"([{"Name":"Office","IsDefault":true},{"name":"Lab"},{"Name":3,"name":"Hall"},{"other":1},"text",[]])", { "Office", "Lab", "Hall" } },
        { R"({"Name":"Office"})", { "Office" } },
        { "not json", {} },
        { "[]", {} },
    };
    for (auto const& c : cases)
        EXPECT_EQ(printer_names(c.json), c.names) << c.json;
}

// `list_json` returns `list` as it is, so a test can swap the printer list between calls.
// `choose_print` counts each dialog and answers the preset `choice`; an empty choice reads as a
// cancelled dialog.
class FakePrinters final : public Printers {
public:
    // The default lists "Office", so `print_to_printer` with that name passes the listed-printer
    // check unless a test changes it.
    std::string list = R"([{"Name":"Office","IsDefault":true}])";
    std::optional<PrintChoice> choice;
    int dialogs_shown = 0;
    Result<std::string> list_json() override { return list; }
    Result<std::optional<PrintChoice>> choose_print(std::string const&) override
    {
        ++dialogs_shown;
        return choice;
    }
};

// Records every file it is asked to open and always reports success, so tests can compare `opened`
// with the PDF paths.
class FakeShell final : public Shell {
public:
    std::vector<fs::path> opened;
    Result<void> open_file(fs::path const& file) override
    {
        opened.push_back(file);
        return {};
    }
};

class PrintingTest : public test::TempFolderTest {
protected:
    // Order matters: the fake converter and renderer files must be in the resource folder before
    // the FontCache is built over it. The cache must be prepared before any command runs. The
    // instance folder gets its lock and a 10-byte Editor.bin, which is the size the start log line
    // reports.
    void SetUp() override
    {
        TempFolderTest::SetUp();
        ::unsetenv("FAKE_X2T_MODE");
        test::install_fake_converter(resources());
        test::install_renderer_files(resources());
        fs::create_directories(temp_root());
        publish_version_text("test");
        m_cache.emplace(temp_root(), "1-1", resources());
        m_cache->prepare_at_startup();

        auto instance = create_instance_folder(temp_root());
        m_state.instance_folder = instance.folder;
        m_state.instance_lock.set(std::move(instance.lock));
        write_file(instance.folder / "Editor.bin", "DOCY;v1;{}");

        // The print program records its arguments and answers with the exit code it is told.
        m_print_program = folder() / "lp";
        // printed.log lands beside the script, and the exit code defaults to 0 when FAKE_LP_EXIT
        // is unset.
        write_file(m_print_program, "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/printed.log\"\nexit ${FAKE_LP_EXIT:-0}\n");
        // Gives the owner execute rights so the script can be run as a program.
        fs::permissions(m_print_program, fs::perms::owner_all);
        ::unsetenv("FAKE_LP_EXIT");

        register_printing_commands(m_table);
        // The converter borrows the cache by address, so `m_cache` must stay in place for as long
        // as the context is used.
        m_context.converter = { resources(), &*m_cache };
        m_context.printers = &m_printers;
        m_context.shell = &m_shell;
        m_context.print_program = m_print_program;
    }
    void TearDown() override
    {
        ::unsetenv("FAKE_X2T_MODE");
        ::unsetenv("FAKE_LP_EXIT");
        TempFolderTest::TearDown();
    }

    fs::path resources() const { return folder() / "app"; }
    fs::path pdf() const { return m_state.instance_folder / "print_output.pdf"; }
    // Both executors are inline, so the command finishes and its result is ready when `run`
    // returns.
    Result<Json> call(std::string const& name, Json args = Json::object())
    {
        return Dispatcher(m_table, m_context, m_inline, m_inline).run({ name, std::move(args) });
    }
    std::string log() const { return read_file(folder() / "test.log"); }

    std::optional<FontCache> m_cache;
    fs::path m_print_program;
    AppState m_state;
    CommandTable m_table;
    test::FakeWindow m_window;
    test::FakeApp m_app;
    FakePrinters m_printers;
    FakeShell m_shell;
    test::InlineExecutor m_inline;
    // Declared last because members are built in declaration order: `m_state`, `m_window` and
    // `m_app` must exist before the context takes them.
    Context m_context { m_state, m_window, m_app };
};

// A successful print passes "-d <printer> -- <pdf>" and then deletes the PDF. The viewer therefore
// has nothing left to open afterwards.
TEST_F(PrintingTest, PrintsToAListedPrinterAndRemovesThePdf)
{
    EXPECT_EQ(call("print_document"), Json(pdf().string()));
    EXPECT_THAT(log(), HasSubstr("[PRINT] start editor_bin=10 bytes\n"));
    EXPECT_THAT(log(), HasSubstr("[PRINT] success pdf_size=9 bytes\n"));

    EXPECT_EQ(call("print_to_printer", { { "printer", "Office" } }), Json("ok"));
    EXPECT_EQ(read_file(folder() / "printed.log"), fmt::format("-d Office -- {}\n", pdf().string()));
    EXPECT_FALSE(fs::exists(pdf()));
    EXPECT_THAT(log(), HasSubstr("[PRINT] sent to printer\n"));

    auto viewer = call("open_pdf_viewer");
    ASSERT_FALSE(viewer);
    EXPECT_EQ(viewer.error(), "No printed PDF to open");
    EXPECT_THAT(log(), HasSubstr("[PRINT] viewer refused: No printed PDF to open\n"));
}

// The printer name must match a listed name exactly: "office" and an option-like "-o evil" are
// refused. A listed printer whose program exits with 3 is refused with that code. The
// single-object list still counts as listing "Office".
TEST_F(PrintingTest, OnlyListedPrintersAndTheProgramsSuccessCount)
{
    ASSERT_TRUE(call("print_document"));
    struct Case {
        std::string printer;
        std::string list;
        std::string exit;
        std::string error;
    };
    Case const cases[] = {
        { "office", R"([{"Name":"Office"}])", "0", "Not a listed printer" },
        { "-o evil", R"([{"Name":"Office"}])", "0", "Not a listed printer" },
        { "Office", R"({"Name":"Office"})", "3", "the print program ended with exit code: 3" },
    };
    // FAKE_LP_EXIT is set for every case, but only the last case reaches the program. The first
    // two are refused before it runs.
    for (auto const& c : cases) {
        m_printers.list = c.list;
        ::setenv("FAKE_LP_EXIT", c.exit.c_str(), 1);
        auto printed = call("print_to_printer", { { "printer", c.printer } });
        ASSERT_FALSE(printed) << c.printer;
        EXPECT_EQ(printed.error(), c.error);
        EXPECT_THAT(log(), HasSubstr(fmt::format("[PRINT] printer refused: {}\n", c.error)));
    }
    // A refused print keeps the PDF for the viewer.
    EXPECT_EQ(call("open_pdf_viewer"), Json("ok"));
    EXPECT_EQ(call("open_pdf_viewer"), Json("ok"));
    EXPECT_EQ(m_shell.opened, (std::vector<fs::path> { pdf(), pdf() }));
}

// The viewer needs the recorded file to exist and to lie inside the instance folder. Printing
// needs the record to be exactly this instance's print_output.pdf. Refused requests never reach
// the shell.
TEST_F(PrintingTest, ThePrintedPdfMustStillBeTheInstancesOwn)
{
    ASSERT_TRUE(call("print_document"));
    fs::remove(pdf());
    EXPECT_EQ(call("open_pdf_viewer").error(), "The printed PDF is gone");

    write_file(folder() / "elsewhere" / "print_output.pdf", "x");
    m_state.printed_pdf.set(folder() / "elsewhere" / "print_output.pdf");
    EXPECT_EQ(call("open_pdf_viewer").error(), "The printed PDF is outside the instance folder");
    m_state.printed_pdf.set(m_state.instance_folder / "other.pdf");
    EXPECT_EQ(call("print_to_printer", { { "printer", "Office" } }).error(), "Not the printed PDF");
    EXPECT_TRUE(m_shell.opened.empty());
}

// In "silent" mode the converter leaves an empty PDF. The command refuses it and does not record
// it as printed. Deleting Editor.bin then makes the conversion fail before it starts.
TEST_F(PrintingTest, PrintDocumentFailures)
{
    ::setenv("FAKE_X2T_MODE", "silent", 1);
    auto empty = call("print_document");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "PDF file is empty");
    EXPECT_THAT(log(), HasSubstr("[PRINT] failed: generated PDF is empty\n"));
    EXPECT_EQ(m_state.printed_pdf.get(), std::nullopt);

    fs::remove(m_state.instance_folder / "Editor.bin");
    EXPECT_EQ(call("print_document").error(), "Editor.bin not found");
    EXPECT_THAT(log(), HasSubstr("[PRINT] failed: Editor.bin not found\n"));
}

// Each dialog field becomes a print program option: copies as -n, collate as -o collate=, page
// ranges as -P and paper as -o media=. The options come before "--" and the PDF.
TEST_F(PrintingTest, TheDialogsChoiceReachesThePrintProgram)
{
    ASSERT_TRUE(call("print_document"));
    m_printers.choice = PrintChoice { .printer = "Office", .copies = 2, .collate = false, .page_ranges = "1-3,5", .paper = "iso_a5_148x210mm" };
    EXPECT_EQ(call("print_with_dialog", { { "name", "report.docx" } }), Json("ok"));
    EXPECT_EQ(read_file(folder() / "printed.log"),
              fmt::format("-d Office -n 2 -o collate=false -P 1-3,5 -o media=iso_a5_148x210mm -- {}\n", pdf().string()));
    EXPECT_FALSE(fs::exists(pdf()));
    EXPECT_THAT(log(), HasSubstr("[PRINT] dialog printer=Office copies=2 pages=1-3,5 paper=iso_a5_148x210mm\n"));
}

// None of these answers prints anything. "no-printer" returns before a dialog is shown, and a
// cancelled dialog is not an error. A bad page range or an unlisted printer chosen in the dialog
// is refused with its reason. printed.log is never created, and the PDF stays.
TEST_F(PrintingTest, TheDialogRoadAnswersWhatTryingAgainCannotChange)
{
    ASSERT_TRUE(call("print_document"));
    // Without a printer no dialog is shown: the page offers Export to PDF instead.
    m_printers.list = "[]";
    EXPECT_EQ(call("print_with_dialog"), Json("no-printer"));
    EXPECT_EQ(m_printers.dialogs_shown, 0);

    m_printers.list = R"([{"Name":"Office"}])";
    m_printers.choice.reset();
    EXPECT_EQ(call("print_with_dialog"), Json("cancelled"));
    m_printers.choice = PrintChoice { .printer = "Office", .page_ranges = "5-2" };
    EXPECT_EQ(call("print_with_dialog").error(), "Not a page range: 5-2");
    m_printers.choice = PrintChoice { .printer = "Print to File" };
    EXPECT_EQ(call("print_with_dialog").error(), "Not a listed printer");
    EXPECT_FALSE(fs::exists(folder() / "printed.log"));
    // Nothing was printed, so the PDF is still there for the viewer.
    EXPECT_EQ(call("open_pdf_viewer"), Json("ok"));
}

// Ranges are comma-separated numbers or "a-b" pairs. Numbers start at 1 and a pair may not run
// backwards ("2-2" passes, "3-1" fails). No empty item, sign, letter or space is allowed. Empty
// text means all pages.
TEST(PrintProgramArguments, PageRangesAsTheDialogWritesThem)
{
    struct Case {
        std::string_view text;
        bool valid;
    };
    Case const cases[] = {
        { "", true }, { "1", true }, { "1-3,5", true }, { "2-2", true }, { "0", false }, { "3-1", false },
        { "1,", false }, { "-2", false }, { "1-", false }, { "a", false }, { "1 -2", false }, { "1;lp -d x", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(is_page_ranges_text(c.text), c.valid) << c.text;
    // A printer name that looks like an option stays one argument after "-d", and "--" ends the
    // options before the PDF path.
    EXPECT_EQ(print_program_arguments(PrintChoice { .printer = "-o x" }, "/t/a.pdf"), (std::vector<std::string> { "-d", "-o x", "--", "/t/a.pdf" }));
}

} // namespace
} // namespace vz
