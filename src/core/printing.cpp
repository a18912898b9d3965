#include "printing.h"

#include <fmt/format.h>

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
    auto list = Json::parse(list_json, nullptr, false);
    if (list.is_discarded())
        return names;
    auto add = [&](Json const& printer) {
        if (!printer.is_object())
            return;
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

Result<fs::path> validate_printed_pdf(AppState& state)
{
    auto recorded = state.printed_pdf.get();
    if (!recorded)
        return fail("No printed PDF to open");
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
    std::lock_guard writes(state.document_writes);
    state.printed_pdf.set(std::nullopt);
    auto editor_bin = state.instance_folder / "Editor.bin";
    std::error_code error;
    if (!fs::exists(editor_bin, error)) {
        log_line("[PRINT] failed: Editor.bin not found");
        return fail("Editor.bin not found");
    }
    auto size = fs::file_size(editor_bin, error);
    log_line(fmt::format("[PRINT] start editor_bin={} bytes", error ? 0 : size));

    auto pdf = state.instance_folder / "print_output.pdf";
    fs::remove(pdf, error);
    ConversionRequest request { .source = editor_bin, .target = pdf, .target_format = kFormatPdf, .working_folder = state.instance_folder };
    if (auto converted = convert(request, context.converter); !converted) {
        auto reason = explain_conversion_failure(pdf, converted.error());
        log_line(fmt::format("[PRINT] failed: {}", reason));
        return fail(reason);
    }
    auto pdf_size = fs::file_size(pdf, error);
    if (error || pdf_size == 0) {
        log_line("[PRINT] failed: generated PDF is empty");
        return fail("PDF file is empty");
    }
    log_line(fmt::format("[PRINT] success pdf_size={} bytes", pdf_size));
    state.printed_pdf.set(pdf);
    return Json(pdf.string());
}

Result<Json> print_to_printer(Context& context, std::string const& printer)
{
    auto print = [&]() -> Result<void> {
        auto pdf = validate_printed_pdf(context.state);
        if (!pdf)
            return fail(pdf.error());
        if (!context.printers)
            return fail("No printing facility");
        auto list = context.printers->list_json();
        if (!list)
            return fail(list.error());
        auto names = printer_names(*list);
        if (std::ranges::find(names, printer) == names.end())
            return fail("Not a listed printer");
        // The printer name is one argument after -d and the path comes after "--", so neither can
        // be taken for an option.
        auto output = run_process(context.print_program, { "-d", printer, "--", pdf->string() }, context.state.instance_folder);
        if (!output)
            return fail(output.error());
        if (output->exit_code != 0) {
            auto code = output->exit_code.value_or(-1);
            auto text = code < 0 ? fmt::format("0x{:X}", static_cast<std::uint32_t>(code)) : std::to_string(code);
            return fail(fmt::format("the print program ended with exit code: {}", text));
        }
        log_line("[PRINT] sent to printer");
        std::error_code error;
        fs::remove(*pdf, error);
        context.state.printed_pdf.set(std::nullopt);
        return {};
    };
    if (auto printed = print(); !printed) {
        log_line(fmt::format("[PRINT] printer refused: {}", printed.error()));
        return fail(printed.error());
    }
    return Json("ok");
}

Result<Json> open_pdf_viewer(Context& context)
{
    auto pdf = validate_printed_pdf(context.state);
    if (!pdf) {
        log_line(fmt::format("[PRINT] viewer refused: {}", pdf.error()));
        return fail(pdf.error());
    }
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
    table.add({ .name = "open_pdf_viewer", .args = {}, .handler = [](Json const&, Context& context) { return open_pdf_viewer(context); } });
}

} // namespace vz
