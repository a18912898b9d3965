// Times x2t as the application runs it: a generated 100-page docx (text, with a table and a
// picture every ten pages) to Editor.bin, Editor.bin back to docx, and Editor.bin to PDF.
// Prints the median of five runs of each, in milliseconds.
//
// With a reference x2t (for example one built from an older commit), its open time is measured in
// turns with ours and the ratio printed. Then the peak resident memory of x2t on a docx of about
// 50 MB of large pictures, for each road a document takes.
//
//   x2t_bench [--reference <other x2t>] [path to x2t] [work folder, kept when given]

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <cairo.h>

#include "docx.h"
#include "editor_bin.h"
#include "media.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPages = 100;
constexpr int kParagraphsPerPage = 8;  // about 75 words each: with the heading, one A4 page at 11 pt
constexpr int kRuns = 5;

// Cairo write callback that appends each chunk of PNG output to the std::string passed as closure,
// so the whole file ends up in memory. It always returns success, so the write never stops part
// way from this side.
cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Draws a 480 by 320 diagonal gradient and returns it PNG-encoded. A smooth gradient compresses
// well, so this picture stays small, unlike noise_png. The Cairo objects are released after the
// stream has been written.
std::string picture_png() {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 480, 320);
    cairo_t* cr = cairo_create(surface);
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 480, 320);
    cairo_pattern_add_color_stop_rgb(gradient, 0, 0.1, 0.3, 0.7);
    cairo_pattern_add_color_stop_rgb(gradient, 1, 0.9, 0.6, 0.2);
    cairo_set_source(cr, gradient);
    cairo_paint(cr);
    std::string png;
    cairo_surface_write_to_png_stream(surface, append, &png);
    cairo_pattern_destroy(gradient);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return png;
}

// Builds the same document on every call, because the word choice comes from a fixed-seed linear
// congruential step; sizes and timings can therefore be compared across runs and across x2t
// builds.
x2t::WordDocument hundred_pages() {
    static const char* kWords[] = {"converter", "document", "paragraph", "quarterly", "report", "table",
                                   "picture",   "layout",   "measure",   "value",     "editor", "page"};
    x2t::WordDocument doc;
    unsigned seed = 7;
    for (int page = 0; page < kPages; ++page) {
        x2t::Paragraph heading;
        heading.style = "Heading2";
        heading.append_text({.text = "Section " + std::to_string(page + 1)});
        doc.body.emplace_back(std::move(heading));
        for (int p = 0; p < kParagraphsPerPage; ++p) {
            x2t::Paragraph para;
            std::string text;
            for (int w = 0; w < 75; ++w) {
                // (seed >> 16) % 12 picks one of the twelve words. Every thirteenth word (w = 12,
                // 25, 38, 51, 64) ends with a full stop, so each paragraph has five sentence
                // breaks.
                seed = seed * 1103515245u + 12345u;
                text += std::string(kWords[(seed >> 16) % 12]) + (w % 13 == 12 ? ". " : " ");
            }
            // Each paragraph is split into two runs at the middle of its text. The second run is
            // bold in paragraphs 0, 3 and 6 of each page, so the output carries run formatting and
            // not only plain text.
            para.append_text({.text = text.substr(0, text.size() / 2)});
            para.append_text({.text = text.substr(text.size() / 2), .bold = (p % 3 == 0)});
            doc.body.emplace_back(std::move(para));
        }
        // Pages 10, 20, ..., 100 each get a 6 by 4 table and a picture, ten of each in all. The
        // picture names chart.png, which main must put in the media map before calling write_docx.
        if (page % 10 == 9) {
            x2t::Table table;
            table.col_widths = {120, 120, 120, 90};
            for (int r = 0; r < 6; ++r) {
                std::vector<x2t::TableCell> row;
                for (int c = 0; c < 4; ++c) {
                    x2t::Paragraph cell;
                    cell.append_text({.text = "R" + std::to_string(r + 1) + "C" + std::to_string(c + 1)});
                    row.push_back({{cell}});
                }
                table.rows.push_back(std::move(row));
            }
            doc.body.emplace_back(std::move(table));
            x2t::Paragraph picture;
            // The size given here, 240 by 160, differs from the 480 by 320 pixels of the embedded
            // PNG.
            picture.runs.emplace_back(x2t::PictureRun{"chart.png", 240, 160});
            doc.body.emplace_back(std::move(picture));
        }
    }
    return doc;
}

// Writes the XML task file that x2t takes as its only argument: source, target, target format
// number and a temp folder. The temp folder is the folder holding this file, so x2t's scratch
// files land in the work folder.
void write_params(const fs::path& file, const fs::path& from, const fs::path& to, unsigned format) {
    std::ofstream out(file, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TaskQueueDataConvert "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n                      "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n<m_sFileFrom>"
        << from.string() << "</m_sFileFrom>\n<m_sFileTo>" << to.string() << "</m_sFileTo>\n<m_nFormatTo>" << format
        << "</m_nFormatTo>\n<m_sTempDir>" << file.parent_path().string() << "</m_sTempDir>\n</TaskQueueDataConvert>";
}

// One x2t run. Time and memory come from the same process, so a run picked by its time also
// carries that run's memory.
struct Run {
    double ms = 0;
    long peak_kb = 0;  // peak resident set of the x2t process
};

// Runs x2t once on a parameter file, as the application does: a child process.
Run run_x2t(const std::string& x2t, const fs::path& params) {
    // The clock starts before fork and stops after the child is reaped, so x2t's process start-up
    // is counted in every timing.
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        execl(x2t.c_str(), x2t.c_str(), params.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails. Exit code 127 makes the parent's check below fail.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // Any failure (a fork error, a signal or a nonzero exit) ends the whole benchmark with status
    // 1. wait4 fills usage with the child's resources, and on Linux ru_maxrss is in kilobytes.
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << "x2t failed on " << params << "\n";
        std::exit(1);
    }
    auto end = std::chrono::steady_clock::now();
    return {std::chrono::duration<double, std::milli>(end - start).count(), usage.ru_maxrss};
}

// Runs the same task kRuns times and returns the run with the middle time, index 2 of 5. Its
// peak_kb belongs to that run and is not a median of memory.
Run median(const std::string& x2t, const fs::path& params) {
    std::vector<Run> runs;
    for (int i = 0; i < kRuns; ++i) runs.push_back(run_x2t(x2t, params));
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.ms < b.ms; });
    return runs[kRuns / 2];
}

// A picture that does not compress: noise, about `megabytes` as PNG.
std::string noise_png(int megabytes) {
    // Height is chosen so that 3 bytes per pixel give the requested size: for 10 MB, 10485760 /
    // 3072 = 3413 rows. RGB24 pixels take four bytes each in memory, so the buffer filled below is
    // stride * height, about 14 MB.
    int width = 1024, height = megabytes * 1024 * 1024 / (width * 3);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    // Flush before writing the pixel data directly and mark the surface dirty afterwards, as Cairo
    // requires for direct access to an image surface.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    std::size_t size = static_cast<std::size_t>(cairo_image_surface_get_stride(surface)) * height;
    unsigned seed = 12345;
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Takes the high bits of each linear congruential step. Random pixels leave deflate almost
        // nothing to compress, so the PNG stays near its raw size.
        data[i] = static_cast<unsigned char>(seed >> 23);
    }
    cairo_surface_mark_dirty(surface);
    std::string png;
    cairo_surface_write_to_png_stream(surface, append, &png);
    cairo_surface_destroy(surface);
    return png;
}

// Five large pictures, one per page: a package of about 50 MB.
x2t::Result<std::string> large_pictures_docx() {
    x2t::Media media;
    std::string picture = noise_png(10);
    x2t::WordDocument doc;
    for (int i = 1; i <= 5; ++i) {
        std::string name = "photo" + std::to_string(i) + ".png";
        media.files[name] = picture;
        x2t::Paragraph caption;
        caption.append_text({.text = "Photo " + std::to_string(i)});
        doc.body.emplace_back(std::move(caption));
        x2t::Paragraph p;
        p.runs.emplace_back(x2t::PictureRun{name, 400, 300});
        doc.body.emplace_back(std::move(p));
    }
    return x2t::write_docx(doc, media);
}

// Formats a byte count in units of 1024 * 1024 with one decimal; for example, 52428800 becomes
// "50.0 MB".
std::string mb(std::uintmax_t bytes) {
    std::ostringstream out;
    out.precision(1);
    out << std::fixed << static_cast<double>(bytes) / (1024.0 * 1024.0) << " MB";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string reference;
    // --reference is recognised only as the first two arguments. What remains is read by position:
    // the x2t path first, then the work folder.
    if (args.size() >= 2 && args[0] == "--reference") {
        reference = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    // Without a path argument, the build-time X2T_PATH is used.
    std::string x2t = !args.empty() ? args[0] : X2T_PATH;
    fs::path dir = args.size() > 1 ? fs::path(args[1]) : fs::temp_directory_path() / "x2t-bench";
    // The work folder is emptied first, even one named on the command line, so stale outputs from
    // an earlier run cannot be read back as results.
    fs::remove_all(dir);
    fs::create_directories(dir / "open");
    fs::create_directories(dir / "ref");
    fs::create_directories(dir / "large");

    x2t::Media media;
    media.files["chart.png"] = picture_png();
    auto docx = x2t::write_docx(hundred_pages(), media);
    if (!docx) {
        std::cerr << docx.error() << "\n";
        return 1;
    }
    std::ofstream(dir / "hundred.docx", std::ios::binary) << *docx;

    // The save, pdf and odt tasks read open/Editor.bin, so the open runs below must come first.
    // 8192 is the target format of every task in this file that writes an Editor.bin.
    write_params(dir / "open.xml", dir / "hundred.docx", dir / "open/Editor.bin", 8192);
    write_params(dir / "save.xml", dir / "open/Editor.bin", dir / "saved.docx", 65);
    write_params(dir / "pdf.xml", dir / "open/Editor.bin", dir / "hundred.pdf", 513);
    // The reference writes its own Editor.bin under ref/, so the two builds never read each
    // other's output and both sizes can be printed.
    write_params(dir / "ref-open.xml", dir / "hundred.docx", dir / "ref/Editor.bin", 8192);
    // Reference and program take turns, so that a busy machine slows both alike.
    Run open;
    std::vector<Run> opens, ref_opens;
    for (int i = 0; i < kRuns; ++i) {
        opens.push_back(run_x2t(x2t, dir / "open.xml"));
        if (!reference.empty()) ref_opens.push_back(run_x2t(reference, dir / "ref-open.xml"));
    }
    // Takes a copy of the runs and returns the one with the middle time. It works for any count,
    // whereas median also runs x2t itself.
    auto middle = [](std::vector<Run> runs) {
        std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.ms < b.ms; });
        return runs[runs.size() / 2];
    };
    open = middle(opens);
    double save = median(x2t, dir / "save.xml").ms;
    double pdf = median(x2t, dir / "pdf.xml").ms;

    // The same document as OpenDocument text, written by the converter from what the docx opened as.
    fs::create_directories(dir / "odt");
    write_params(dir / "to-odt.xml", dir / "open/Editor.bin", dir / "hundred.odt", 67);
    // Run only to produce hundred.odt; its time is discarded, although median still runs it kRuns
    // times.
    median(x2t, dir / "to-odt.xml");
    write_params(dir / "open-odt.xml", dir / "hundred.odt", dir / "odt/Editor.bin", 8192);
    double open_odt = median(x2t, dir / "open-odt.xml").ms;

    // The old binary road, once: LibreOffice's own time is most of it.
    double open_doc = -1;
    // This road needs soffice at that fixed path. If soffice is missing or either conversion
    // fails, open_doc stays -1 and its line is not printed.
    if (fs::exists("/usr/bin/soffice")) {
        write_params(dir / "to-doc.xml", dir / "open/Editor.bin", dir / "hundred.doc", 66);
        // std::system runs the command through a shell, so the single timed open below includes
        // the shell's start as well as x2t's.
        if (std::system((x2t + " " + (dir / "to-doc.xml").string() + " 2>/dev/null").c_str()) == 0) {
            fs::create_directories(dir / "doc");
            write_params(dir / "open-doc.xml", dir / "hundred.doc", dir / "doc/Editor.bin", 8192);
            auto start = std::chrono::steady_clock::now();
            if (std::system((x2t + " " + (dir / "open-doc.xml").string()).c_str()) == 0)
                open_doc = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        }
    }

    // Counts pages by the page objects in the PDF. Each "/Type /Page" counts unless it is the
    // 12-character "/Type /Pages" of the page tree node.
    std::ifstream pdf_file(dir / "hundred.pdf", std::ios::binary);
    std::string pdf_bytes((std::istreambuf_iterator<char>(pdf_file)), std::istreambuf_iterator<char>());
    int pages = 0;
    for (std::size_t at = pdf_bytes.find("/Type /Page"); at != std::string::npos; at = pdf_bytes.find("/Type /Page", at + 1))
        if (pdf_bytes.compare(at, 12, "/Type /Pages") != 0) ++pages;

    std::cout << "x2t benchmark: " << kPages << "-page docx of " << fs::file_size(dir / "hundred.docx")
              << " bytes, median of " << kRuns << " runs\n"
              << "  docx -> Editor.bin  " << open.ms << " ms (Editor.bin " << fs::file_size(dir / "open/Editor.bin")
              << " bytes)\n";
    // A ratio above 1 means this build opened the document more slowly than the reference.
    if (!reference.empty()) {
        Run ref_open = middle(ref_opens);
        std::cout << "  reference x2t       " << ref_open.ms << " ms (Editor.bin " << fs::file_size(dir / "ref/Editor.bin")
                  << " bytes); ratio " << open.ms / ref_open.ms << "\n";
    }
    std::cout << "  Editor.bin -> docx  " << save << " ms\n"
              << "  Editor.bin -> pdf   " << pdf << " ms (" << pages << " pages, " << pdf_bytes.size() << " bytes)\n"
              << "  odt -> Editor.bin   " << open_odt << " ms (" << fs::file_size(dir / "hundred.odt") << " bytes; "
              << open_odt / open.ms << " x the docx)\n";
    if (open_doc >= 0)
        std::cout << "  doc -> Editor.bin   " << open_doc << " ms through LibreOffice (one run, its start included)\n";

    // Peak memory with large pictures: each road once.
    auto large = large_pictures_docx();
    if (!large) {
        std::cerr << large.error() << "\n";
        return 1;
    }
    std::ofstream(dir / "large.docx", std::ios::binary) << *large;
    struct Road {
        const char* name;
        fs::path from, to;
        unsigned format;
    };
    // Order matters: the second road reads large/Editor.bin, which the first road writes. All
    // roads reuse large.xml, which is rewritten before each run.
    const Road roads[] = {
        {"docx -> Editor.bin", dir / "large.docx", dir / "large/Editor.bin", 8192},
        {"Editor.bin -> docx", dir / "large/Editor.bin", dir / "large-saved.docx", 65},
        {"docx -> docx      ", dir / "large.docx", dir / "large-copy.docx", 65},
        {"docx -> txt       ", dir / "large.docx", dir / "large.txt", 69},
    };
    std::cout << "x2t peak memory: docx of " << mb(fs::file_size(dir / "large.docx")) << " with five large pictures\n";
    for (const Road& road : roads) {
        write_params(dir / "large.xml", road.from, road.to, road.format);
        // One run per road with no median, so the time printed is that of this single run.
        Run run = run_x2t(x2t, dir / "large.xml");
        std::cout << "  " << road.name << "  peak RSS " << mb(static_cast<std::uintmax_t>(run.peak_kb) * 1024) << ", "
                  << run.ms << " ms";
        if (!reference.empty()) {
            // The reference runs the same task file, so it overwrites the outputs the run above
            // just wrote. The next road's input therefore comes from whichever build ran last.
            Run ref = run_x2t(reference, dir / "large.xml");
            std::cout << " (reference x2t " << mb(static_cast<std::uintmax_t>(ref.peak_kb) * 1024) << ")";
        }
        std::cout << "\n";
    }
    // A work folder named on the command line stays for a closer look (a profiler run on its files).
    if (args.size() <= 1) fs::remove_all(dir);
    return 0;
}
