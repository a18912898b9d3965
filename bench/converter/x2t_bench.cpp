// Times x2t as the application runs it: a generated 100-page docx (text, with a table and a
// picture every ten pages) to Editor.bin, Editor.bin back to docx, and Editor.bin to PDF.
// Prints the median of five runs of each, in milliseconds.
//
//   x2t_bench [path to x2t] [work folder]

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <sys/wait.h>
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

cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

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
                seed = seed * 1103515245u + 12345u;
                text += std::string(kWords[(seed >> 16) % 12]) + (w % 13 == 12 ? ". " : " ");
            }
            para.append_text({.text = text.substr(0, text.size() / 2)});
            para.append_text({.text = text.substr(text.size() / 2), .bold = (p % 3 == 0)});
            doc.body.emplace_back(std::move(para));
        }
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
            picture.runs.emplace_back(x2t::PictureRun{"chart.png", 240, 160});
            doc.body.emplace_back(std::move(picture));
        }
    }
    return doc;
}

void write_params(const fs::path& file, const fs::path& from, const fs::path& to, unsigned format) {
    std::ofstream out(file, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TaskQueueDataConvert "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n                      "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n<m_sFileFrom>"
        << from.string() << "</m_sFileFrom>\n<m_sFileTo>" << to.string() << "</m_sFileTo>\n<m_nFormatTo>" << format
        << "</m_nFormatTo>\n<m_sTempDir>" << file.parent_path().string() << "</m_sTempDir>\n</TaskQueueDataConvert>";
}

double median_ms(const std::string& x2t, const fs::path& params) {
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        auto start = std::chrono::steady_clock::now();
        int status = std::system(("'" + x2t + "' '" + params.string() + "'").c_str());
        auto end = std::chrono::steady_clock::now();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::cerr << "x2t failed on " << params << "\n";
            std::exit(1);
        }
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[kRuns / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::string x2t = argc > 1 ? argv[1] : X2T_PATH;
    fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "x2t-bench";
    fs::remove_all(dir);
    fs::create_directories(dir / "open");

    x2t::Media media;
    media.files["chart.png"] = picture_png();
    auto docx = x2t::write_docx(hundred_pages(), media);
    if (!docx) {
        std::cerr << docx.error() << "\n";
        return 1;
    }
    std::ofstream(dir / "hundred.docx", std::ios::binary) << *docx;

    write_params(dir / "open.xml", dir / "hundred.docx", dir / "open/Editor.bin", 8192);
    double open = median_ms(x2t, dir / "open.xml");
    write_params(dir / "save.xml", dir / "open/Editor.bin", dir / "saved.docx", 65);
    double save = median_ms(x2t, dir / "save.xml");
    write_params(dir / "pdf.xml", dir / "open/Editor.bin", dir / "hundred.pdf", 513);
    double pdf = median_ms(x2t, dir / "pdf.xml");

    // The same document as OpenDocument text, written by the converter from what the docx opened as.
    fs::create_directories(dir / "odt");
    write_params(dir / "to-odt.xml", dir / "open/Editor.bin", dir / "hundred.odt", 67);
    median_ms(x2t, dir / "to-odt.xml");
    write_params(dir / "open-odt.xml", dir / "hundred.odt", dir / "odt/Editor.bin", 8192);
    double open_odt = median_ms(x2t, dir / "open-odt.xml");

    // The old binary road, once: LibreOffice's own time is most of it.
    double open_doc = -1;
    if (fs::exists("/usr/bin/soffice")) {
        write_params(dir / "to-doc.xml", dir / "open/Editor.bin", dir / "hundred.doc", 66);
        if (std::system((x2t + " " + (dir / "to-doc.xml").string() + " 2>/dev/null").c_str()) == 0) {
            fs::create_directories(dir / "doc");
            write_params(dir / "open-doc.xml", dir / "hundred.doc", dir / "doc/Editor.bin", 8192);
            auto start = std::chrono::steady_clock::now();
            if (std::system((x2t + " " + (dir / "open-doc.xml").string()).c_str()) == 0)
                open_doc = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        }
    }

    std::ifstream pdf_file(dir / "hundred.pdf", std::ios::binary);
    std::string pdf_bytes((std::istreambuf_iterator<char>(pdf_file)), std::istreambuf_iterator<char>());
    int pages = 0;
    for (std::size_t at = pdf_bytes.find("/Type /Page"); at != std::string::npos; at = pdf_bytes.find("/Type /Page", at + 1))
        if (pdf_bytes.compare(at, 12, "/Type /Pages") != 0) ++pages;

    std::cout << "x2t benchmark: " << kPages << "-page docx of " << fs::file_size(dir / "hundred.docx")
              << " bytes, median of " << kRuns << " runs\n"
              << "  docx -> Editor.bin  " << open << " ms\n"
              << "  Editor.bin -> docx  " << save << " ms\n"
              << "  Editor.bin -> pdf   " << pdf << " ms (" << pages << " pages, " << pdf_bytes.size() << " bytes)\n"
              << "  odt -> Editor.bin   " << open_odt << " ms (" << fs::file_size(dir / "hundred.odt") << " bytes; "
              << open_odt / open << " x the docx)\n";
    if (open_doc >= 0)
        std::cout << "  doc -> Editor.bin   " << open_doc << " ms through LibreOffice (one run, its start included)\n";
    fs::remove_all(dir);
    return 0;
}
