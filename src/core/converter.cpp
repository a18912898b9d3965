/*
 * Keeps the converter's font data (AllFonts.js and font_selection.bin) under the temporary root
 * ready for every running instance, and serves AllFonts.js to the page. is_ready trusts the cache
 * only when the .fonts_generated marker holds the published version text and both files exist
 * without extended-length paths. prepare_at_startup and prepare_for_export poll fonts.lock until
 * they hold it, then re-check readiness and build only if still needed. build_under_lock has
 * generate run the converter into a per-instance staging folder, moves the results into fontdata
 * and writes the marker last.
 */
#include "converter.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "app_state.h"
#include "commands.h"
#include "config.h"
#include "durable_file.h"
#include "file_lock.h"
#include "file_read.h"
#include "log.h"
#include "process.h"
#include "utf8.h"
#include "x2t_task.h"
#include "text.h"

namespace vz {

namespace fs = std::filesystem;

namespace {

// Held as an atomic shared pointer so a worker reading the version while start-up publishes it
// sees the old or the new string whole, never a torn one.
std::atomic<std::shared_ptr<std::string const>> g_version_text;

std::optional<std::string> read_whole(path const& file)
{
    auto bytes = read_whole_file(file);
    return bytes ? std::optional(std::move(*bytes)) : std::nullopt;
}


// Used only for the log line; a missing or unreadable file reports 0 bytes rather than failing the
// build.
std::uintmax_t size_or_zero(path const& file)
{
    std::error_code error;
    auto size = fs::file_size(file, error);
    return error ? 0 : size;
}

// Truncates toward zero, so 119.9 s counts as 119 and the give-up check with the default 119 s
// only fires once 120 whole seconds have passed.
std::chrono::seconds whole_seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
}

} // namespace

void publish_version_text(std::string_view version)
{
    g_version_text.store(std::make_shared<std::string const>(version));
}

std::string version_text()
{
    auto text = g_version_text.load();
    // Before publish_version_text runs, every caller gets "unset", which a marker written with a
    // published version does not match.
    return text ? *text : std::string("unset");
}

std::string_view outcome_name(FontCacheOutcome outcome)
{
    switch (outcome) {
    case FontCacheOutcome::Ready:
        return "Ready";
    case FontCacheOutcome::Generated:
        return "Generated";
    case FontCacheOutcome::GeneratedByOther:
        return "GeneratedByOther";
    case FontCacheOutcome::Failed:
        return "Failed";
    case FontCacheOutcome::GaveUp:
        return "GaveUp";
    }
    // Reached only for a value outside the enumerators, e.g. one cast from an integer; it is named
    // as a failure.
    return "Failed";
}

FontCache::FontCache(path temp_root, std::string instance_id, path resource_folder, FontCacheTiming timing)
    : m_root(std::move(temp_root))
    , m_instance_id(std::move(instance_id))
    , m_resource_folder(std::move(resource_folder))
    , m_timing(timing)
{
}

bool FontCache::is_ready() const
{
    // Cheapest checks first: a missing or mismatched marker ends the test before either data file
    // is read.
    auto marker = read_whole(m_root / ".fonts_generated");
    if (!marker || *marker != version_text())
        return false;
    auto all_fonts = data_folder() / "AllFonts.js";
    auto selection = data_folder() / "font_selection.bin";
    std::error_code error;
    if (!fs::exists(all_fonts, error) || !fs::exists(selection, error))
        return false;
    // Paths in the extended-length form were written by a broken build and cannot be loaded.
    if (auto text = read_whole(all_fonts); text && text->find("\"/?/") != std::string::npos)
        return false;
    if (auto bytes = read_whole(selection); bytes && bytes->find(R"(\\?\)") != std::string::npos)
        return false;
    return true;
}

bool FontCache::generate(path const& staging) const
{
    log_startup("First-run font generation starting...");
    auto folders = ConverterFolders::from_resources(m_resource_folder);
    auto converter = find_converter(folders.converter);
    if (!converter) {
        log_startup("ERROR: x2t executable not found, cannot generate fonts");
        return false;
    }
    // A hung font scan must not hold the first start, and every other builder waiting for it, for ever.
    auto output = run_process(simplify_path(*converter), { "-create-allfonts", staging.string(), simplify_path(folders.fonts).string() },
                              simplify_path(folders.converter), { .time_limit = kDefaultConversionTimeLimit });
    if (!output) {
        log_startup(fmt::format("ERROR: Font generation failed: {}", output.error()));
        return false;
    }
    if (output->timed_out) {
        log_startup(fmt::format("ERROR: Font generation failed: {}", conversion_timeout_text(kDefaultConversionTimeLimit)));
        return false;
    }
    // A process that reports no exit code is logged as -1; stderr is decoded lossily so invalid
    // UTF-8 cannot break the message.
    if (output->exit_code != 0) {
        log_startup(fmt::format("ERROR: Font generation failed (exit code {}): {}", output->exit_code.value_or(-1),
                                trim_white_space(utf8_lossy(output->standard_error))));
        return false;
    }
    log_startup(fmt::format("Font generation complete: AllFonts.js={} bytes, font_selection.bin={} bytes", size_or_zero(staging / "AllFonts.js"),
                            size_or_zero(staging / "font_selection.bin")));
    return true;
}

bool FontCache::build_under_lock() const
{
    std::error_code error;
    // Clears staging folders left by builds that stopped midway; this runs only while fonts.lock
    // is held, so no other builder is using them. An unreadable root just skips the sweep.
    for (auto const& entry : fs::directory_iterator(m_root, error)) {
        if (entry.path().filename().string().starts_with("fontdata.new-")) {
            std::error_code ignored;
            fs::remove_all(entry.path(), ignored);
        }
    }

    // The instance id keeps this staging folder and the marker's temporary file apart from those
    // of other instances.
    auto staging = m_root / ("fontdata.new-" + m_instance_id);
    auto build = [&]() -> bool {
        fs::create_directories(staging, error);
        if (error || !generate(staging))
            return false;

        auto installed = data_folder();
        fs::create_directories(installed, error);
        if (error)
            return false;
        // Each generated entry is moved over its installed counterpart; an existing directory is
        // removed first because a rename cannot replace a non-empty directory.
        for (auto const& entry : fs::directory_iterator(staging, error)) {
            auto target = installed / entry.path().filename();
            std::error_code step;
            if (entry.is_directory(step))
                fs::remove_all(target, step);
            fs::rename(entry.path(), target, step);
            if (step)
                return false;
        }
        // Catches a failure of the staging iterator itself, which ends the loop without setting
        // step.
        if (error)
            return false;

        // The marker goes in last and whole: a cache without it is rebuilt at the next start.
        return replace_file(m_root / ".fonts_generated", version_text(), { .temporary = m_root / ("tmp-" + m_instance_id) }).has_value();
    };
    bool built = build();
    // The staging folder is removed whether the build succeeded or not; after a success every
    // entry has already been moved out of it.
    fs::remove_all(staging, error);
    return built;
}

void FontCache::prepare_at_startup()
{
    std::error_code error;
    // Published before the first is_ready so the marker is compared with the real version and not
    // "unset".
    publish_version_text(config::kVersion);
    if (!fs::exists(ConverterFolders::from_resources(m_resource_folder).converter, error))
        log_startup("ERROR: bundled binaries directory is missing");
    if (fs::exists(m_root / ".fonts_generated", error) && !is_ready())
        log_startup("Marker exists but the font cache is missing or stale, regenerating");
    if (is_ready())
        return;

    auto start = std::chrono::steady_clock::now();
    bool waited = false;
    while (true) {
        auto lock = FileLock::acquire(m_root / "fonts.lock");
        if (lock) {
            // Re-checked under the lock: another instance may have finished the build while this
            // one waited.
            if (is_ready()) {
                if (waited)
                    log_startup("Font cache built by another instance");
            } else {
                build_under_lock();
            }
            return;
        }
        // A lock file that cannot even be opened (no usable temporary root) will not free up by
        // waiting: start without a cache rather than hold the window back for two minutes.
        if (!lock.error().busy)
            return;
        // With the default timing this polls every 250 ms and gives up once 120 whole seconds have
        // passed.
        if (whole_seconds_since(start) > m_timing.give_up_after) {
            log_startup("WARNING: another instance is still building the font cache, starting without it");
            return;
        }
        waited = true;
        std::this_thread::sleep_for(m_timing.poll);
    }
}

std::expected<FontCacheOutcome, FontCacheOutcome> FontCache::prepare_for_export()
{
    if (is_ready())
        return FontCacheOutcome::Ready;
    log_append("[PDF] font cache missing, building it before the export");

    auto start = std::chrono::steady_clock::now();
    // Stays Ready if the lock is taken at once and another instance had already finished; becomes
    // GeneratedByOther once any poll finds the lock busy, and keeps that if the cache is ready
    // when the lock is finally held.
    auto outcome = FontCacheOutcome::Ready;
    while (true) {
        auto lock = FileLock::acquire(m_root / "fonts.lock");
        if (lock) {
            if (!is_ready())
                outcome = build_under_lock() ? FontCacheOutcome::Generated : FontCacheOutcome::Failed;
            break;
        }
        if (!lock.error().busy) {
            outcome = FontCacheOutcome::Failed;
            break;
        }
        if (whole_seconds_since(start) > m_timing.give_up_after) {
            outcome = FontCacheOutcome::GaveUp;
            break;
        }
        outcome = FontCacheOutcome::GeneratedByOther;
        std::this_thread::sleep_for(m_timing.poll);
    }
    // Even a Generated or GeneratedByOther outcome is returned as an error if the cache still
    // fails is_ready at this point.
    if (outcome == FontCacheOutcome::GaveUp || outcome == FontCacheOutcome::Failed || !is_ready())
        return std::unexpected(outcome);
    log_append(fmt::format("[PDF] font cache ready: {}", outcome_name(outcome)));
    return outcome;
}

void register_font_commands(CommandTable& table)
{
    table.add({
        .name = "get_system_fonts",
        .args = {},
        .handler = [](Json const&, Context& context) -> Result<Json> {
            // Returns the file's text as a JSON string, decoded lossily; a missing file, e.g. when
            // the cache was never built, is reported as an error.
            auto text = read_whole_file(context.state.temp_root / "fontdata" / "AllFonts.js");
            if (!text)
                return fail(fmt::format("Cannot read AllFonts.js: {}", text.error()));
            return Json(utf8_lossy(*text));
        },
    });
}

} // namespace vz
