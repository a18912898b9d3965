// x2t: converts documents for the application, driven by a parameter file.
//
//   x2t <params.xml>                              one conversion (root TaskQueueDataConvert)
//   x2t -create-allfonts <folder> <fonts folder>  writes AllFonts.js and font_selection.bin
//   x2t -create-blank <target.docx|xlsx|pptx>     writes an empty document (the build's templates)
//
// Exit code 0 on success; otherwise 1 (2 for a wrong command line; 3 unsupported format, 4 encrypted
// document, 5 a helper program is missing, 6 it failed) with one line on standard error.

#include <exception>
#include <iostream>
#include <new>
#include <string_view>

#include "allfonts.h"
#include "convert.h"
#include "params.h"
#include "refusal.h"

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

int usage() {
    std::cerr << "usage: x2t <params.xml> | x2t -create-allfonts <folder> <fonts folder> | "
                 "x2t -create-blank <target>\n";
    return kUsage;
}

int report(const x2t::Result<void>& result) {
    if (result) return 0;
    // One line: the application shows this text as the reason.
    std::string reason = x2t::reason_of(result.error());
    for (char& c : reason)
        if (c == '\n' || c == '\r') c = ' ';
    std::cerr << reason << '\n';
    return x2t::exit_code_of(result.error());
}

int run(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string_view first = argv[1];
    if (first == "-create-allfonts") {
        if (argc != 4) return usage();
        return report(x2t::create_allfonts(argv[2], argv[3]));
    }
    if (first == "-create-blank") {
        if (argc != 3) return usage();
        return report(x2t::create_blank(argv[2]));
    }
    if (argc != 2 || first.starts_with("-")) return usage();
    auto params = x2t::read_params(argv[1]);
    if (!params) return report(x2t::fail(params.error()));
    std::vector<std::string> warnings;
    auto result = x2t::run_conversion(*params, warnings);
    if (result)
        for (const auto& warning : warnings) std::cerr << "warning: " << warning << '\n';
    return report(result);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::cerr << "not enough memory for this conversion\n";
    } catch (const std::exception& e) {
        std::cerr << "conversion failed: " << e.what() << '\n';
    } catch (...) {
        std::cerr << "conversion failed\n";
    }
    return kFailed;
}
