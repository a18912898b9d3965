/*
 * Exercises the x2t conversion task from its plain helpers up to real converter runs: format codes
 * from extensions, XML parameter files, finding the converter, checking renderer resources and the
 * time limit. ConvertTest installs a fake converter under a temporary app folder and picks its
 * behaviour per test through FAKE_X2T_MODE, which SetUp and TearDown clear so a mode never leaks
 * into the next test. PdfRunTest adds renderer files and a prepared FontCache for PDF export.
 * ReadOnlyTree strips write bits so the per-user mirror path can be checked. Most run checks read
 * what the fake left behind: last-params.xml, runs.log, pid files and the shared test.log.
 */
#include "x2t_task.h"

#include <csignal>
#include <fstream>

#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "converter.h"
#include "fake_converter.h"
#include "resource_mirror.h"
#include "test_support.h"

namespace vz {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;
using ::testing::HasSubstr;

// Shared preamble of every parameter file; each expected text below is kHeader followed by one
// element per line and the closing tag.
constexpr std::string_view kHeader = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                     "<TaskQueueDataConvert xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
                                     "                      xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n";

TEST(FormatCodeTest, ComesFromTheLowerCaseExtension)
{
    struct Case {
        std::string_view file;
        std::uint32_t code;
    };
    // Only an exact lower-case last extension maps to a code: upper or mixed case, no extension, a
    // trailing dot, a name that is only ".docx" and an extra ".bak" all give 0, while dots in
    // folder names ("/x/y.z/a.pdf") are ignored.
    Case const cases[] = {
        { "a.docx", 65 }, { "a.doc", 66 }, { "a.odt", 67 }, { "a.rtf", 68 }, { "a.txt", 69 }, { "a.pptx", 129 }, { "a.ppt", 130 },
        { "a.odp", 131 }, { "a.xlsx", 257 }, { "a.xls", 258 }, { "a.ods", 259 }, { "a.csv", 260 }, { "/x/y.z/a.pdf", 513 },
        { "a.DOCX", 0 }, { "a.Docx", 0 }, { "a", 0 }, { "a.", 0 }, { ".docx", 0 }, { "a.docx.bak", 0 },
    };
    for (auto const& c : cases)
        EXPECT_EQ(format_code_for(c.file), c.code) << c.file;
}

TEST(ParameterFileTest, OrdinaryRunWithoutTextOptions)
{
    // Ordinary parameters turn backslashes into forward slashes and escape &, < and > in element
    // text, so this source becomes "C:/a/b &amp; &lt;c&gt;.docx".
    ConversionRequest request { .source = R"(C:\a\b & <c>.docx)", .target = "/tmp/i/Editor.bin", .target_format = 8192, .working_folder = "/tmp/i" };
    EXPECT_EQ(ordinary_parameters(request), std::string(kHeader) +
                                                "<m_sFileFrom>C:/a/b &amp; &lt;c&gt;.docx</m_sFileFrom>\n"
                                                "<m_sFileTo>/tmp/i/Editor.bin</m_sFileTo>\n"
                                                "<m_nFormatTo>8192</m_nFormatTo>\n"
                                                "<m_sTempDir>/tmp/i</m_sTempDir>\n"
                                                "</TaskQueueDataConvert>");
}

TEST(ParameterFileTest, OrdinaryRunWithTextOptions)
{
    // Quotes, an apostrophe and a non-ASCII letter are written unescaped.
    ConversionRequest request { .source = "/h/it's \"q\" ü.csv", .target = "/t/Editor.bin", .target_format = 8192, .working_folder = "/t" };
    // With text options, the encoding element and then the delimiter element follow the temp
    // folder element.
    request.text_options = TextOptions { 46, 2 };
    EXPECT_EQ(ordinary_parameters(request), std::string(kHeader) +
                                                "<m_sFileFrom>/h/it's \"q\" ü.csv</m_sFileFrom>\n"
                                                "<m_sFileTo>/t/Editor.bin</m_sFileTo>\n"
                                                "<m_nFormatTo>8192</m_nFormatTo>\n"
                                                "<m_sTempDir>/t</m_sTempDir>\n"
                                                "<m_nCsvTxtEncoding>46</m_nCsvTxtEncoding>\n"
                                                "<m_nCsvDelimiter>2</m_nCsvDelimiter>\n"
                                                "</TaskQueueDataConvert>");
    // Without a delimiter only its element is dropped; the encoding element is still written.
    request.text_options = TextOptions { 49, std::nullopt };
    EXPECT_THAT(ordinary_parameters(request), ::testing::EndsWith("<m_sTempDir>/t</m_sTempDir>\n"
                                                                  "<m_nCsvTxtEncoding>49</m_nCsvTxtEncoding>\n"
                                                                  "</TaskQueueDataConvert>"));
}

class X2tTaskTest : public test::TempFolderTest { };

TEST_F(X2tTaskTest, PdfRunKeepsBackslashesAndCanonicalisesTheFontPaths)
{
    // Reaching the fonts through a directory link lets the test see pdf_parameters resolve the
    // font folder to its real path.
    fs::create_directories(folder() / "real" / "fonts");
    fs::create_directory_symlink(folder() / "real", folder() / "link");
    // Unlike ordinary_parameters, the PDF variant keeps the source's backslashes, while the target
    // is still escaped, as "x&amp;y.pdf" shows.
    auto text = pdf_parameters(R"(C:\a\b.docx)", "/out/x&y.pdf", folder() / "link" / "fonts", folder() / "link" / "missing.js");
    EXPECT_EQ(text, std::string(kHeader) + "<m_sFileFrom>C:\\a\\b.docx</m_sFileFrom>\n"
                                           "<m_sFileTo>/out/x&amp;y.pdf</m_sFileTo>\n"
                                           "<m_nFormatTo>513</m_nFormatTo>\n"
                                           "<m_bEmbeddedFonts>true</m_bEmbeddedFonts>\n" +
                        fmt::format("<m_sFontDir>{}</m_sFontDir>\n", (folder() / "real" / "fonts").string()) +
                        // A path that cannot be made canonical is used as it is.
                        fmt::format("<m_sAllFontsPath>{}</m_sAllFontsPath>\n", (folder() / "link" / "missing.js").string()) +
                        "</TaskQueueDataConvert>");
}

TEST(ParameterFileTest, NamesCarryLabelProcessAndARisingCounter)
{
    auto first = next_parameter_file_name("convert");
    auto second = next_parameter_file_name("pdf");
    // Names follow x2t_params_<label>_<pid>_<counter>.xml, built with the current process id.
    auto prefix = fmt::format("x2t_params_convert_{}_", ::getpid());
    ASSERT_THAT(first, ::testing::StartsWith(prefix));
    // stoull reads the digits after the prefix and stops at ".xml"; the counter is shared across
    // labels, so the "pdf" call made next gets counter + 1.
    auto counter = std::stoull(first.substr(prefix.size()));
    EXPECT_EQ(second, fmt::format("x2t_params_pdf_{}_{}.xml", ::getpid(), counter + 1));
}

TEST(SimplifyPathTest, DropsTheExtendedLengthPrefix)
{
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    // Only the drive-letter and UNC forms lose the prefix, with "UNC" matched in either case and
    // turned into a leading double backslash; a volume name, a non-letter drive and paths without
    // the prefix come back unchanged.
    Case const cases[] = {
        { R"(\\?\C:\Users\a.docx)", R"(C:\Users\a.docx)" },
        { R"(\\?\UNC\server\share\a.docx)", R"(\\server\share\a.docx)" },
        { R"(\\?\unc\server\share)", R"(\\server\share)" },
        { R"(\\?\Volume{x}\a)", R"(\\?\Volume{x}\a)" },
        { R"(\\?\1:\a)", R"(\\?\1:\a)" },
        { R"(C:\a)", R"(C:\a)" },
        { "/home/u/a.docx", "/home/u/a.docx" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(simplify_path(fs::path(std::string(c.in))).string(), c.out) << c.in;
}

TEST_F(X2tTaskTest, FindsTheConverterByItsPlatformName)
{
    struct Case {
        std::vector<std::string> files;
        ExecutableNaming naming;
        std::optional<std::string> found;
    };
    // On Linux the name must be exactly "x2t" or start with "x2t-", matched case-sensitively, so
    // "x2tool" and "X2T" are skipped; on Windows the same rule holds with a lower-case ".exe"
    // ending added.
    Case const cases[] = {
        { { "x2t" }, ExecutableNaming::Linux, "x2t" },
        { { "x2t-2.1" }, ExecutableNaming::Linux, "x2t-2.1" },
        { { "X2T", "x2t.exe", "x2tool" }, ExecutableNaming::Linux, std::nullopt },
        { { "x2t.exe" }, ExecutableNaming::Windows, "x2t.exe" },
        { { "x2t-something.exe" }, ExecutableNaming::Windows, "x2t-something.exe" },
        { { "X2T.EXE", "x2t", "x2t-a.EXE" }, ExecutableNaming::Windows, std::nullopt },
    };
    int n = 0;
    for (auto const& c : cases) {
        // Each case gets its own numbered folder so files left by earlier cases cannot be found.
        auto dir = folder() / std::to_string(n++);
        fs::create_directories(dir);
        for (auto const& file : c.files)
            write_file(dir / file, "");
        auto found = find_converter(dir, c.naming);
        if (c.found) {
            ASSERT_TRUE(found) << c.files.front();
            EXPECT_EQ(found->filename(), *c.found);
        } else {
            ASSERT_FALSE(found) << c.files.front();
            EXPECT_EQ(found.error(), "x2t executable not found");
        }
    }
    // A folder that does not exist fails with the same message as one without a match; the naming
    // argument is left to its default here.
    EXPECT_EQ(find_converter(folder() / "missing").error(), "x2t executable not found");
}

TEST(DoctRendererConfigTest, IsTheExact895Bytes)
{
    auto config = doct_renderer_config();
    // The whole text is pinned by its byte count, so any edit to the embedded configuration fails
    // here even though only its first and last lines are compared.
    EXPECT_EQ(config.size(), 895u);
    EXPECT_THAT(std::string(config), ::testing::StartsWith("<Settings>\n<file>../editors/sdkjs/common/Native/native.js</file>\n"));
    EXPECT_THAT(std::string(config), ::testing::EndsWith("<file>../editors/sdkjs/cell/sdk-all.js</file>\n</XlstSdk>\n</Settings>"));
}

TEST_F(X2tTaskTest, RendererFilesMustBeNonEmptyFilesCheckedInOrder)
{
    // Starts from a complete, non-empty set of renderer files under folder()/editors.
    test::install_renderer_files(folder());
    auto editors = folder() / "editors";
    EXPECT_EQ(missing_renderer_file(editors), std::nullopt);

    write_file(editors / "sdkjs/cell/sdk-all.js", "");
    write_file(editors / "sdkjs/slide/sdk-all.js", "");
    // With both emptied, the cell file is reported: the check returns the first bad file in its
    // fixed order, and cell comes before slide.
    EXPECT_EQ(missing_renderer_file(editors), editors / "sdkjs/cell/sdk-all.js");

    write_file(editors / "sdkjs/cell/sdk-all.js", "x");
    fs::remove(editors / "sdkjs/slide/sdk-all.js");
    // A directory standing at a file's path counts as missing too, here reached through a link.
    fs::create_directory_symlink(folder(), editors / "sdkjs/slide/sdk-all.js");
    EXPECT_EQ(missing_renderer_file(editors), editors / "sdkjs/slide/sdk-all.js");
}

TEST_F(X2tTaskTest, FileHelpersReportTheirFailures)
{
    write_file(folder() / "blocker", "");
    // "blocker" is a plain file, so making the folder below it fails and the error names the first
    // folder that could not be made, followed by the system's message.
    auto written = write_file_with_folders(folder() / "blocker" / "sub" / "f", "x");
    ASSERT_FALSE(written);
    EXPECT_THAT(written.error(), ::testing::StartsWith(fmt::format("Failed to create directory {}: ", (folder() / "blocker" / "sub").string())));

    // Qualified because fs::path arguments bring std::filesystem::copy_file in through
    // argument-dependent lookup, which would make an unqualified call ambiguous.
    auto copied = vz::copy_file(folder() / "nope", folder() / "to");
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error(), fmt::format("Failed to read source file {}: No such file or directory", (folder() / "nope").string()));

    ASSERT_TRUE(write_file_with_folders(folder() / "a" / "b" / "c.txt", "bytes"));
    // Copying onto an existing file replaces its contents rather than failing.
    ASSERT_TRUE(vz::copy_file(folder() / "a" / "b" / "c.txt", folder() / "blocker"));
    EXPECT_EQ(read_file(folder() / "blocker"), "bytes");
}

class ConvertTest : public test::TempFolderTest {
protected:
    void SetUp() override
    {
        // After the base set-up, FAKE_X2T_MODE is cleared so a mode left in the environment never
        // selects the fake's behaviour for a test that sets none.
        TempFolderTest::SetUp();
        ::unsetenv("FAKE_X2T_MODE");
        // The fake goes into resources(), whose binaries folder then serves as the converter
        // folder for every run below.
        test::install_fake_converter(resources());
        write_file(work() / "in.docx", "document");
    }
    void TearDown() override
    {
        ::unsetenv("FAKE_X2T_MODE");
        TempFolderTest::TearDown();
    }

    fs::path resources() const { return folder() / "app"; }
    fs::path work() const { return folder() / "work"; }

    ConversionRequest request() const
    {
        // Default run: the docx input to Editor.bin with target format 8192, using work() as the
        // working folder, which is also where parameter files land.
        return { .source = work() / "in.docx", .target = work() / "Editor.bin", .target_format = 8192, .working_folder = work() };
    }

    // Lists parameter files still present in work(); tests use it to check that convert deletes
    // the one it wrote.
    std::vector<fs::path> parameter_files() const
    {
        std::vector<fs::path> files;
        for (auto const& entry : fs::directory_iterator(work()))
            if (entry.path().filename().string().starts_with("x2t_params_"))
                files.push_back(entry.path());
        return files;
    }
};

TEST_F(ConvertTest, OrdinaryRunWritesTheTargetFromTheConverterFolder)
{
    // The second argument is the run's options, given here with only the resource folder.
    ASSERT_TRUE(convert(request(), { resources() }));
    EXPECT_EQ(read_file(work() / "Editor.bin"), "converted");
    // The fake records the parameter file it was given, which must match ordinary_parameters for
    // the same request.
    EXPECT_EQ(read_file(resources() / "last-params.xml"), ordinary_parameters(request()));
    // The converter runs with its working directory set to the binaries folder under the resource
    // folder.
    EXPECT_THAT(read_file(resources() / "runs.log"), HasSubstr(fmt::format("cwd={}", (resources() / "binaries").string())));
    EXPECT_TRUE(parameter_files().empty());
}

TEST_F(ConvertTest, FailuresCarryTheExitCodeAndStandardError)
{
    struct Case {
        std::string mode;
        std::string error;
    };
    // A failure reports the exit code and the converter's standard error as is, trailing newline
    // included; a run ended by a signal is reported with exit code -1.
    Case const cases[] = {
        { "fail", "x2t conversion failed (exit code 3): bad input: cannot parse\n" },
        { "killed", "x2t conversion failed (exit code -1): dying\n" },
    };
    for (auto const& c : cases) {
        ::setenv("FAKE_X2T_MODE", c.mode.c_str(), 1);
        auto result = convert(request(), { resources() });
        ASSERT_FALSE(result) << c.mode;
        EXPECT_EQ(result.error(), c.error);
        // The parameter file is removed on failure as well as on success.
        EXPECT_TRUE(parameter_files().empty()) << c.mode;
    }
}

TEST_F(ConvertTest, EachConverterWarningIsLoggedOnItsOwnLine)
{
    ::setenv("FAKE_X2T_MODE", "warn", 1);
    auto csv = request();
    csv.target = work() / "out.csv";
    // 260 is the CSV code from the format table above.
    csv.target_format = 260;
    ASSERT_TRUE(convert(csv, { resources() }));
    EXPECT_EQ(read_file(work() / "out.csv"), "converted");
    auto log = read_file(folder() / "test.log");
    // Each warning line gets its own "[SAVE] converter warning: " entry in the log, and output
    // lines that are not warnings are not logged.
    EXPECT_THAT(log, HasSubstr("[SAVE] converter warning: only the active sheet is written to CSV\n"));
    EXPECT_THAT(log, HasSubstr("[SAVE] converter warning: formulas are written as their values\n"));
    EXPECT_THAT(log, ::testing::Not(HasSubstr("not a warning line")));
}

TEST_F(ConvertTest, ExitZeroWithoutATargetIsStillOkAtThisLevel)
{
    ::setenv("FAKE_X2T_MODE", "silent", 1);
    // Success here rests on the exit code alone; no check is made that the target was written.
    EXPECT_TRUE(convert(request(), { resources() }));
    EXPECT_FALSE(fs::exists(work() / "Editor.bin"));
}

TEST_F(ConvertTest, MissingConverterLeavesTheParameterFile)
{
    fs::remove(resources() / "binaries" / "x2t");
    auto result = convert(request(), { resources() });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "x2t executable not found");
    // The parameter file is written before the converter is looked up and stays when the lookup
    // fails, so exactly one remains.
    EXPECT_EQ(parameter_files().size(), 1u);
}

// A process that is gone or a zombie no one has reaped yet has ended.
bool process_ended(pid_t pid)
{
    // /proc/<pid>/stat cannot be read once the process is gone, which leaves text empty.
    std::ifstream stat(fmt::format("/proc/{}/stat", pid));
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The command name sits in parentheses and may itself contain ')', so the last one is used;
    // the state letter is two characters after it, past a space.
    auto close = text.rfind(')');
    return text.empty() || (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z');
}

bool waits_for_end(pid_t pid)
{
    // Polls up to 200 times at 50 ms, about ten seconds, then answers from one more check.
    for (int i = 0; i < 200 && !process_ended(pid); ++i)
        ::usleep(50'000);
    return process_ended(pid);
}

pid_t read_pid(fs::path const& file)
{
    // Waits up to about ten seconds for the fake to write a non-empty pid file before parsing it.
    for (int i = 0; i < 200 && (!fs::exists(file) || read_file(file).empty()); ++i)
        ::usleep(50'000);
    return static_cast<pid_t>(std::stol(read_file(file)));
}

TEST_F(ConvertTest, ARunPastItsTimeLimitIsStoppedWithTheHelpersItStarted)
{
    ::setenv("FAKE_X2T_MODE", "sleep", 1);
    // The sleep mode outlasts the 300 ms limit, which the message reports as 1 second, and both
    // the converter and the sleeper it started must end.
    auto result = convert(request(), { .resource_folder = resources(), .time_limit = std::chrono::milliseconds(300) });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "The conversion took longer than 1 second and was stopped");
    EXPECT_TRUE(parameter_files().empty());
    EXPECT_TRUE(waits_for_end(read_pid(resources() / "x2t.pid")));
    EXPECT_TRUE(waits_for_end(read_pid(resources() / "sleeper.pid")));
}

TEST(ConversionTimeLimitTest, TextAndSettingReadAsAUserWould)
{
    using namespace std::chrono;
    // Whole minutes are written as minutes, singular for one; 90 seconds is not a whole minute and
    // stays in seconds.
    EXPECT_EQ(conversion_timeout_text(minutes(5)), "The conversion took longer than 5 minutes and was stopped");
    EXPECT_EQ(conversion_timeout_text(seconds(60)), "The conversion took longer than 1 minute and was stopped");
    EXPECT_EQ(conversion_timeout_text(seconds(90)), "The conversion took longer than 90 seconds and was stopped");
    struct Case {
        char const* setting;
        milliseconds limit;
    };
    // The setting is a count of seconds: unset, empty, zero, negative, text with a suffix and
    // 86401 fall back to the five-minute default, while 1 is accepted as one second.
    Case const cases[] = {
        { nullptr, minutes(5) }, { "", minutes(5) }, { "120", seconds(120) }, { "0", minutes(5) },
        { "-3", minutes(5) },    { "12s", minutes(5) }, { "86401", minutes(5) }, { "1", seconds(1) },
    };
    for (auto const& c : cases)
        EXPECT_EQ(conversion_time_limit_from(c.setting), c.limit) << (c.setting ? c.setting : "unset");
}

TEST_F(ConvertTest, TheConverterDiesWithTheProgram)
{
    ::setenv("FAKE_X2T_MODE", "sleep", 1);
    // The forked child runs convert as the program would; _exit skips atexit handlers and static
    // destructors in this copy of the test process.
    pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        (void)convert(request(), { resources() });
        ::_exit(0);
    }
    // Once the converter has written its pid, the child is killed with no chance to clean up and
    // then reaped.
    auto converter = read_pid(resources() / "x2t.pid");
    ::kill(program, SIGKILL);
    int status = 0;
    ::waitpid(program, &status, 0);
    // The converter must end on its own after the child's death; the sleeper is not checked here
    // and is killed so it does not outlive the test.
    EXPECT_TRUE(waits_for_end(converter));
    ::kill(read_pid(resources() / "sleeper.pid"), SIGKILL);
}

class PdfRunTest : public ConvertTest {
protected:
    void SetUp() override
    {
        ConvertTest::SetUp();
        // The installed AllFonts.js starts as "old" so tests can tell whether a run rewrote it.
        test::install_renderer_files(resources());
        write_file(resources() / "editors" / "sdkjs" / "common" / "AllFonts.js", "old");
        fs::create_directories(folder() / "root");
        // The cache lives under folder()/root and must be ready after start-up preparation before
        // any PDF run.
        m_cache.emplace(folder() / "root", "5-6", resources());
        m_cache->prepare_at_startup();
        ASSERT_TRUE(m_cache->is_ready());
        // Removing runs.log lets a later test tell from its absence that convert never started the
        // converter.
        fs::remove(resources() / "runs.log");
    }

    ConversionRequest pdf_request() const
    {
        // Exports Editor.bin to out.pdf with 513, the PDF code from the format table.
        return { .source = work() / "Editor.bin", .target = work() / "out.pdf", .target_format = 513, .working_folder = work() };
    }

    // Held in an optional so it can be built with emplace inside SetUp, once the temporary folders
    // exist.
    std::optional<FontCache> m_cache;
};

TEST_F(PdfRunTest, SetsUpTheRendererAndRunsWithThePdfLayout)
{
    // The options add the font cache after the resource folder.
    auto result = convert(pdf_request(), { resources(), &*m_cache });
    ASSERT_TRUE(result) << result.error();
    auto binaries = resources() / "binaries";
    // A PDF run writes the renderer configuration into binaries, copies the cache's AllFonts.js
    // there and over the installed editors copy, and places font_selection.bin in binaries and
    // binaries/fonts.
    EXPECT_EQ(read_file(binaries / "DoctRenderer.config"), doct_renderer_config());
    auto all_fonts = read_file(m_cache->data_folder() / "AllFonts.js");
    EXPECT_EQ(read_file(binaries / "AllFonts.js"), all_fonts);
    EXPECT_EQ(read_file(resources() / "editors" / "sdkjs" / "common" / "AllFonts.js"), all_fonts);
    EXPECT_EQ(read_file(binaries / "font_selection.bin"), "SELECTION");
    EXPECT_EQ(read_file(binaries / "fonts" / "font_selection.bin"), "SELECTION");
    // The PDF parameters point the converter at binaries/fonts and the copied AllFonts.js.
    EXPECT_EQ(read_file(resources() / "last-params.xml"),
              pdf_parameters(pdf_request().source, pdf_request().target, binaries / "fonts", binaries / "AllFonts.js"));
    EXPECT_TRUE(parameter_files().empty());
    auto log = read_file(folder() / "test.log");
    EXPECT_THAT(log, HasSubstr("[PDF] start platform=linux output=out.pdf\n"));
    // pdf_size=9 is the byte length of the fake's "converted" output.
    EXPECT_THAT(log, HasSubstr("[PDF] success pdf_size=9\n"));
}

TEST_F(PdfRunTest, FailedConverterIsLoggedWithItsOutput)
{
    ::setenv("FAKE_X2T_MODE", "fail", 1);
    auto result = convert(pdf_request(), { resources(), &*m_cache });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "x2t conversion failed (exit code 3): bad input: cannot parse\n");
    auto log = read_file(folder() / "test.log");
    // A failed export logs the exit code and the PDF's state, then the converter's standard error;
    // no standard output line appears for this run.
    EXPECT_THAT(log, HasSubstr("[PDF] failed exit=3 pdf_exists=false pdf_size=0\n"));
    EXPECT_THAT(log, HasSubstr("[PDF] x2t stderr: bad input: cannot parse\n"));
    EXPECT_THAT(log, ::testing::Not(HasSubstr("x2t stdout")));
}

TEST_F(PdfRunTest, RefusesToRunWithoutItsRendererFiles)
{
    auto missing = resources() / "editors" / "sdkjs" / "word" / "sdk-all.js";
    // Emptying one renderer script stops the run during setup with that script named in the error;
    // the absent runs.log shows the converter never started.
    write_file(missing, "");
    auto result = convert(pdf_request(), { resources(), &*m_cache });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Missing or empty DoctRenderer resource: " + missing.string());
    EXPECT_THAT(read_file(folder() / "test.log"), HasSubstr("[PDF] setup failed: Missing or empty DoctRenderer resource: "));
    EXPECT_FALSE(fs::exists(resources() / "runs.log"));
}

TEST_F(PdfRunTest, ExportWithAFailingCacheBuildNamesTheOutcome)
{
    // Without font_selection.bin the cache is not ready, so the export first builds it; with the
    // fake failing, that build fails and the error names the outcome.
    fs::remove(m_cache->data_folder() / "font_selection.bin");
    ::setenv("FAKE_X2T_MODE", "fail", 1);
    auto result = convert(pdf_request(), { resources(), &*m_cache });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "font-cache-unavailable: the font cache could not be built (Failed)");
    EXPECT_THAT(read_file(folder() / "test.log"), HasSubstr("[PDF] font cache missing, building it before the export\n"));
}


// Takes every write bit away below a folder for the life of the object, as an installation owned
// by the system looks to its users.
class ReadOnlyTree {
public:
    explicit ReadOnlyTree(fs::path root)
        : m_root(std::move(root))
    {
        // Removes owner, group and others write bits; the destructor adds all three back to the
        // same entries.
        change(fs::perm_options::remove);
    }
    ~ReadOnlyTree() { change(fs::perm_options::add); }

private:
    void change(fs::perm_options how)
    {
        constexpr auto kWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
        // The root is changed first so a single file works as root too; for a file the walk below
        // is skipped.
        fs::permissions(m_root, kWrite, how);
        if (!fs::is_directory(m_root))
            return;
        // fs::permissions follows symlinks, so links are skipped to keep entries outside the tree
        // unchanged; the walk itself does not descend through directory links.
        for (auto const& entry : fs::recursive_directory_iterator(m_root))
            if (!entry.is_symlink())
                fs::permissions(entry.path(), kWrite, how);
    }

    fs::path m_root;
};

TEST_F(PdfRunTest, AReadOnlyInstallationWorksInTheUserMirrorAndStaysUntouched)
{
    // The mirror is a per-user folder under the test folder; its binaries folder takes the place
    // of the installed one for this run.
    auto mirror = folder() / "cache" / "mirror";
    auto binaries = mirror / "binaries";
    {
        // The installed tree is read-only only inside this block; its write bits return before the
        // checks below.
        ReadOnlyTree installed(resources());
        // The options list resource folder, font cache, time limit and mirror folder in that
        // order.
        auto result = convert(pdf_request(), { resources(), &*m_cache, kDefaultConversionTimeLimit, mirror });
        ASSERT_TRUE(result) << result.error();
    }
    EXPECT_EQ(read_file(work() / "out.pdf"), "converted");
    auto all_fonts = read_file(m_cache->data_folder() / "AllFonts.js");
    EXPECT_EQ(read_file(binaries / "AllFonts.js"), all_fonts);
    EXPECT_EQ(read_file(binaries / "DoctRenderer.config"), doct_renderer_config());
    EXPECT_EQ(read_file(binaries / "fonts" / "font_selection.bin"), "SELECTION");
    EXPECT_EQ(read_file(mirror / "editors" / "sdkjs" / "common" / "AllFonts.js"), all_fonts);
    // The mirror's AllFonts.js is a real file, so a run can rewrite it without touching the
    // installed copy.
    EXPECT_FALSE(fs::is_symlink(mirror / "editors" / "sdkjs" / "common" / "AllFonts.js"));
    // The converter and the renderer's scripts are the installed ones, reached through links.
    EXPECT_EQ(fs::read_symlink(binaries / "x2t"), resources() / "binaries" / "x2t");
    EXPECT_EQ(fs::read_symlink(mirror / "editors" / "sdkjs" / "word"), resources() / "editors" / "sdkjs" / "word");
    EXPECT_EQ(read_file(mirror / "last-params.xml"),
              pdf_parameters(pdf_request().source, pdf_request().target, binaries / "fonts", binaries / "AllFonts.js"));
    EXPECT_THAT(read_file(mirror / "runs.log"), HasSubstr(fmt::format("cwd={}", binaries.string())));
    // The log names the mirror when the converter folder turns out to be read-only.
    EXPECT_THAT(read_file(folder() / "test.log"), HasSubstr(fmt::format("[PDF] converter folder is read-only, working in {}\n", mirror.string())));

    // After the run the installation still holds its original AllFonts.js and none of the files a
    // run writes.
    EXPECT_EQ(read_file(resources() / "editors" / "sdkjs" / "common" / "AllFonts.js"), "old");
    for (auto name : { "AllFonts.js", "font_selection.bin", "DoctRenderer.config", "fonts/font_selection.bin" })
        EXPECT_FALSE(fs::exists(resources() / "binaries" / name)) << name;
}

TEST_F(PdfRunTest, WithoutAPlaceForTheMirrorAReadOnlyInstallationFailsWithAReason)
{
    // With no mirror folder in the options, a read-only installation ends the run with a reason
    // and no PDF.
    ReadOnlyTree installed(resources());
    auto result = convert(pdf_request(), { resources(), &*m_cache });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), fmt::format("The converter folder {} is read-only and there is no per-user folder for its copy", resources().string()));
    EXPECT_FALSE(fs::exists(work() / "out.pdf"));
}

TEST_F(PdfRunTest, AnyWrittenPlaceWithoutWriteBitsCallsForTheMirror)
{
    EXPECT_EQ(renderer_files_writability(resources()), Writability::Writable);
    fs::path const places[] = { "binaries", "binaries/fonts", "editors/sdkjs/common/AllFonts.js" };
    // Each place is made read-only alone, since each ReadOnlyTree restores its place at the end of
    // its loop step; any one of them turns the verdict to ReadOnly.
    for (auto const& place : places) {
        ReadOnlyTree read_only(resources() / place);
        EXPECT_EQ(renderer_files_writability(resources()), Writability::ReadOnly) << place;
    }
    // Confirms that the restored bits give Writable again.
    EXPECT_EQ(renderer_files_writability(resources()), Writability::Writable);
}

TEST_F(PdfRunTest, AnInstalledFolderIsReadOnlyEvenWhenItsWriteBitsAllowWriting)
{
    auto mirror = folder() / "cache" / "mirror";
    ASSERT_EQ(renderer_files_writability(resources()), Writability::Writable);
    // The marker file alone forces ReadOnly although every write bit is still set, and the run
    // then goes to the mirror.
    write_file(resources() / kInstalledTreeMarker, "installed");
    EXPECT_EQ(renderer_files_writability(resources()), Writability::ReadOnly);

    auto result = convert(pdf_request(), { resources(), &*m_cache, kDefaultConversionTimeLimit, mirror });
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(read_file(mirror / "binaries" / "DoctRenderer.config"), doct_renderer_config());
    EXPECT_EQ(read_file(resources() / "editors" / "sdkjs" / "common" / "AllFonts.js"), "old");
    EXPECT_FALSE(fs::exists(resources() / "binaries" / "DoctRenderer.config"));
}

TEST(RendererWritabilityTest, AnAdministratorWritesOnlyWhatItOwnsAndWhatHasWriteBits)
{
    constexpr unsigned kRoot = 0, kUser = 1000, kOther = 1001;
    struct Case {
        char const* what;
        EntryAccess entry;
        unsigned user;
        bool writable;
    };
    // For user 1000 the result follows the entry's third field; run as root, the entry must also
    // be owned by root and carry write bits in its mode.
    Case const cases[] = {
        { "the user's own folder", { 0755, kUser, true }, kUser, true },
        { "a folder the user may not write", { 0755, kRoot, false }, kUser, false },
        { "a group-writable folder of another user", { 0775, kOther, true }, kUser, true },
        { "root's own folder, run as root", { 0755, kRoot, true }, kRoot, true },
        { "a user's folder, run as root", { 0755, kUser, true }, kRoot, false },
        { "root's folder without write bits, run as root", { 0555, kRoot, true }, kRoot, false },
        { "root's folder on a read-only mount, run as root", { 0755, kRoot, false }, kRoot, false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(may_write_entry(c.entry, c.user), c.writable) << c.what;
}

TEST_F(PdfRunTest, TheMirrorFollowsTheInstallationAndKeepsItsOwnFiles)
{
    auto mirror = folder() / "cache" / "mirror";
    write_file(resources() / "templates" / "blank.docx", "blank");
    // The first sync builds the mirror, after which a file is written into the mirror's binaries
    // as a run would.
    ASSERT_TRUE(sync_resource_mirror(resources(), mirror));
    write_file(mirror / "binaries" / "AllFonts.js", "written by a run");

    fs::remove_all(resources() / "templates");
    write_file(resources() / "editors" / "sdkjs" / "common" / "added.js", "new");
    write_file(resources() / "editors" / "sdkjs" / "common" / "AllFonts.js", "upgraded");
    // The second sync drops what the installation lost, adds what it gained and keeps the mirror's
    // own file.
    ASSERT_TRUE(sync_resource_mirror(resources(), mirror));

    // symlink_status checks the entry itself, so even a dangling link left behind would count as
    // present.
    EXPECT_EQ(fs::symlink_status(mirror / "templates").type(), fs::file_type::not_found);
    EXPECT_EQ(read_file(mirror / "editors" / "sdkjs" / "common" / "added.js"), "new");
    EXPECT_EQ(read_file(mirror / "binaries" / "AllFonts.js"), "written by a run");
    // The mirror's copy was taken once; a run rewrites it before the converter reads it.
    EXPECT_EQ(read_file(mirror / "editors" / "sdkjs" / "common" / "AllFonts.js"), "old");
}

} // namespace
} // namespace vz
