/*
 * Turns Editor.bin into a PDF and gets that PDF to a printer or a viewer. print_document converts
 * while holding the document write lock and records the result in state.printed_pdf. Each later
 * step (a named printer, the desktop dialog, the viewer) first passes validate_printed_pdf, so
 * only that recorded file in the instance folder is used, and printing also requires a name from
 * the system's printer list. A successful send deletes the PDF and its record, while a failure or
 * a cancel keeps both for the page's next step.
 */
#include "printing.h"

#include <algorithm>
#include <fmt/format.h>
#include <optional>

#include "app_state.h"
#include "commands.h"
#include "log.h"
#include "save_target.h"
#include "platform.h"
#include "process.h"
#include "x2t_task.h"

namespace vz {

namespace fs = std::filesystem;

std::vector<std::string> printer_names(std::string_view list_json)
{
    std::vector<std::string> names;
    // Parsing without exceptions: malformed JSON comes back discarded and gives an empty list
    // rather than an error.
    auto list = Json::parse(list_json, nullptr, false);
    if (list.is_discarded())
        return names;
    auto add = [&](Json const& printer) {
        if (!printer.is_object())
            return;
        // "Name" is tried before "name"; a non-object entry, or one with neither as a string, adds
        // nothing. [{"Name":"A"},{"name":"B"},3] gives A and B.
        for (auto key : { "Name", "name" }) {
            auto it = printer.find(key);
            if (it != printer.end() && it->is_string()) {
                names.push_back(it->get<std::string>());
                return;
            }
        }
    };
    if (list.is_array()) {
        for (auto const& printer : list)
            add(printer);
    } else {
        add(list);
    }
    return names;
}

bool is_page_ranges_text(std::string_view ranges)
{
    // "1-3,5": numbers from 1, single or as a rising range, separated by commas.
    if (ranges.empty())
        return true;
    std::size_t start = 0;
    // Using <= lets a trailing comma be seen: for "1,", start moves to 2, which equals the size,
    // and the empty last part is rejected.
    while (start <= ranges.size()) {
        auto end = ranges.find(',', start);
        auto part = ranges.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        auto dash = part.find('-');
        auto number = [](std::string_view digits) -> std::optional<unsigned long> {
            // Signs, spaces and more than six digits fail before stoul, so it cannot overflow or
            // throw; zero is not a page number.
            if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string_view::npos)
                return std::nullopt;
            auto value = std::stoul(std::string(digits));
            return value == 0 ? std::nullopt : std::optional(value);
        };
        // Without a dash the whole part is the number; with one, the text after it must be a
        // number no smaller than the first. For "1-3,5", part "1-3" passes with 1 and 3, start
        // moves to 4, then "5" reaches the end and passes; "3-1" and "1-2-3" fail.
        auto first = number(part.substr(0, dash));
        if (!first)
            return false;
        if (dash != std::string_view::npos) {
            auto last = number(part.substr(dash + 1));
            if (!last || *last < *first)
                return false;
        }
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
    return false;
}

std::vector<std::string> print_program_arguments(PrintChoice const& choice, fs::path const& pdf)
{
    // The printer name is one argument after -d and the path comes after "--", so neither can
    // be taken for an option.
    std::vector<std::string> arguments { "-d", choice.printer };
    // Copies and collation are passed only for more than one copy. Two collated copies of pages
    // 1-3 on A4 give -d P -n 2 -o collate=true -P 1-3 -o media=iso_a4_210x297mm -- file.pdf.
    if (choice.copies > 1) {
        arguments.insert(arguments.end(), { "-n", std::to_string(choice.copies) });
        arguments.insert(arguments.end(), { "-o", choice.collate ? "collate=true" : "collate=false" });
    }
    if (!choice.page_ranges.empty())
        arguments.insert(arguments.end(), { "-P", choice.page_ranges });
    if (!choice.paper.empty())
        arguments.insert(arguments.end(), { "-o", "media=" + choice.paper });
    arguments.insert(arguments.end(), { "--", pdf.string() });
    return arguments;
}

Result<fs::path> validate_printed_pdf(AppState& state)
{
    auto recorded = state.printed_pdf.get();
    if (!recorded)
        return fail("No printed PDF to open");
    // Checked in order: the name, then existence as a non-directory, then the resolved parent must
    // equal the resolved instance folder, so a symbolic link to a file elsewhere fails too.
    if (recorded->filename() != "print_output.pdf")
        return fail("Not the printed PDF");
    std::error_code error;
    if (!fs::exists(*recorded, error) || fs::is_directory(*recorded, error))
        return fail("The printed PDF is gone");
    auto instance = fs::canonical(state.instance_folder, error);
    if (error)
        return fail(error.message());
    auto canonical = fs::canonical(*recorded, error);
    if (error)
        return fail(error.message());
    if (canonical.parent_path() != instance)
        return fail("The printed PDF is outside the instance folder");
    return *recorded;
}

namespace {

Result<Json> print_document(Context& context)
{
    auto& state = context.state;
    // The lock is held for the whole conversion so that Editor.bin is not rewritten while it is
    // read. The old record is cleared first, so a failed print leaves nothing to send or view.
    std::lock_guard writes(state.document_writes);
    state.printed_pdf.set(std::nullopt);
    auto editor_bin = state.instance_folder / "Editor.bin";
    std::error_code error;
    if (!fs::exists(editor_bin, error)) {
        log_line("[PRINT] failed: Editor.bin not found");
        return fail("Editor.bin not found");
    }
    auto size = fs::file_size(editor_bin, error);
    // A size that cannot be read is logged as 0 and does not stop the print.
    log_line(fmt::format("[PRINT] start editor_bin={} bytes", error ? 0 : size));

    auto pdf = state.instance_folder / "print_output.pdf";
    // Earlier output is removed before converting, so the size check below sees only this run's
    // PDF; a missing file is no error here.
    fs::remove(pdf, error);
    ConversionRequest request { .source = editor_bin, .target = pdf, .target_format = kFormatPdf, .working_folder = state.instance_folder };
    if (auto converted = convert(request, context.converter); !converted) {
        auto reason = explain_conversion_failure(pdf, converted.error());
        log_line(fmt::format("[PRINT] failed: {}", reason));
        return fail(reason);
    }
    auto pdf_size = fs::file_size(pdf, error);
    // An unreadable or zero-byte result fails and leaves printed_pdf unset.
    if (error || pdf_size == 0) {
        log_line("[PRINT] failed: generated PDF is empty");
        return fail("PDF file is empty");
    }
    log_line(fmt::format("[PRINT] success pdf_size={} bytes", pdf_size));
    state.printed_pdf.set(pdf);
    return Json(pdf.string());
}

// Sends the printed PDF to a listed printer with the print program; on success the PDF and its
// record go, on failure both stay so the page may still offer the viewer.
Result<void> send_to_printer(Context& context, fs::path const& pdf, PrintChoice const& choice, std::vector<std::string> const& names)
{
    // The chosen name must match a listed printer exactly, whatever the dialog returned.
    if (std::ranges::find(names, choice.printer) == names.end())
        return fail("Not a listed printer");
    auto output = run_process(context.print_program, print_program_arguments(choice, pdf), context.state.instance_folder);
    if (!output)
        return fail(output.error());
    if (output->exit_code != 0) {
        // A process that did not exit normally has no code and is shown as -1, which, like any
        // negative code, is printed in hex as 0xFFFFFFFF.
        auto code = output->exit_code.value_or(-1);
        auto text = code < 0 ? fmt::format("0x{:X}", static_cast<std::uint32_t>(code)) : std::to_string(code);
        return fail(fmt::format("the print program ended with exit code: {}", text));
    }
    log_line("[PRINT] sent to printer");
    std::error_code error;
    fs::remove(pdf, error);
    context.state.printed_pdf.set(std::nullopt);
    return {};
}

Result<std::vector<std::string>> listed_printers(Context& context)
{
    if (!context.printers)
        return fail("No printing facility");
    auto list = context.printers->list_json();
    if (!list)
        return fail(list.error());
    return printer_names(*list);
}

struct PrintTarget {
    fs::path pdf;
    std::vector<std::string> printers;
};

// What every road to a printer starts from: the instance's own printed PDF and the listed printers.
Result<PrintTarget> print_target(Context& context)
{
    // The PDF is validated before the system is asked for printers, so a missing PDF fails without
    // listing them.
    auto pdf = validate_printed_pdf(context.state);
    if (!pdf)
        return fail(pdf.error());
    auto names = listed_printers(context);
    if (!names)
        return fail(names.error());
    return PrintTarget { *pdf, std::move(*names) };
}

Result<Json> print_to_printer(Context& context, std::string const& printer)
{
    auto print = [&]() -> Result<void> {
        auto target = print_target(context);
        if (!target)
            return fail(target.error());
        // Only the printer is chosen: one copy, every page and the printer's own paper, so the
        // arguments are -d, the printer, -- and the PDF.
        return send_to_printer(context, target->pdf, PrintChoice { .printer = printer }, target->printers);
    };
    if (auto printed = print(); !printed) {
        log_line(fmt::format("[PRINT] printer refused: {}", printed.error()));
        return fail(printed.error());
    }
    return Json("ok");
}

// Asks the user in the desktop's print dialog. "no-printer" when the system has none (the dialog
// could only offer printing to a file, which Export to PDF does better), "cancelled" when the user
// closed the dialog; both leave the PDF for the page's next step.
Result<Json> print_with_dialog(Context& context, std::string const& document_name)
{
    auto print = [&]() -> Result<std::string> {
        auto target = print_target(context);
        if (!target)
            return fail(target.error());
        // An empty printer list returns before the dialog is ever shown.
        if (target->printers.empty()) {
            log_line("[PRINT] no printer installed");
            return std::string("no-printer");
        }
        auto choice = context.printers->choose_print(document_name);
        if (!choice)
            return fail(choice.error());
        if (!*choice)
            return std::string("cancelled");
        // The dialog's page ranges are checked before anything is sent; a bad text fails and keeps
        // the PDF.
        if (!is_page_ranges_text((*choice)->page_ranges))
            return fail(fmt::format("Not a page range: {}", (*choice)->page_ranges));
        log_line(fmt::format("[PRINT] dialog printer={} copies={} pages={} paper={}", (*choice)->printer, (*choice)->copies,
                             (*choice)->page_ranges.empty() ? "all" : (*choice)->page_ranges, (*choice)->paper.empty() ? "default" : (*choice)->paper));
        if (auto sent = send_to_printer(context, target->pdf, **choice, target->printers); !sent)
            return fail(sent.error());
        return std::string("ok");
    };
    auto printed = print();
    if (!printed) {
        log_line(fmt::format("[PRINT] printer refused: {}", printed.error()));
        return fail(printed.error());
    }
    return Json(*printed);
}

Result<Json> open_pdf_viewer(Context& context)
{
    auto pdf = validate_printed_pdf(context.state);
    if (!pdf) {
        log_line(fmt::format("[PRINT] viewer refused: {}", pdf.error()));
        return fail(pdf.error());
    }
    // With no shell there is nothing to open the PDF with, and that is reported like any other
    // opening failure.
    auto opened = context.shell ? context.shell->open_file(*pdf) : fail("No file opener");
    if (!opened) {
        log_line(fmt::format("[PRINT] viewer failed: {}", opened.error()));
        return fail(opened.error());
    }
    return Json("ok");
}

} // namespace

void register_printing_commands(CommandTable& table)
{
    table.add({ .name = "print_document", .args = {}, .handler = [](Json const&, Context& context) { return print_document(context); } });
    table.add({
        .name = "print_to_printer",
        .args = { { "printer", ArgType::String } },
        .handler = [](Json const& args, Context& context) { return print_to_printer(context, args.at("printer").get<std::string>()); },
    });
    table.add({
        .name = "print_with_dialog",
        .args = { { "name", ArgType::String, Presence::Optional } },
        .handler = [](Json const& args, Context& context) {
            // A missing or non-string name gives the dialog an empty document name.
            return print_with_dialog(context, args.contains("name") && args["name"].is_string() ? args["name"].get<std::string>() : std::string());
        },
    });
    table.add({ .name = "open_pdf_viewer", .args = {}, .handler = [](Json const&, Context& context) { return open_pdf_viewer(context); } });
}

} // namespace vz
