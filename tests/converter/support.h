#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace x2t_test {

namespace fs = std::filesystem;

struct RunResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

struct TextOptions {
    std::optional<unsigned> encoding;
    std::optional<unsigned> delimiter;
};

// Every test works in a fresh temporary folder of its own.
class ConverterTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    fs::path path(const std::string& name) const { return m_dir / name; }
    void write(const fs::path& file, const std::string& bytes) const;
    std::string read(const fs::path& file) const;

    RunResult run_args(const std::vector<std::string>& args) const;
    // Writes a parameter file the way the application does and runs x2t on it.
    RunResult convert(const fs::path& from, const fs::path& to, unsigned format, const TextOptions& text = {}) const;
    // Converts and expects success, with the reason in the failure message otherwise.
    void convert_ok(const fs::path& from, const fs::path& to, unsigned format, const TextOptions& text = {}) const;

    // The JSON model of an Editor.bin, after checking its signature.
    nlohmann::json model(const fs::path& editor_bin, const std::string& signature) const;

    fs::path m_dir;
};

// The model without the members the converter carries for lossless saving ("source", "xml",
// "xmlKey" and the carried properties converter/README.md lists): what the editors show.
nlohmann::json without_carried(nlohmann::json model);

// A word paragraph of the model with its runs (and a style and alignment when given), and a text
// run with its formatting members.
nlohmann::json word_paragraph(nlohmann::json runs, const char* style = nullptr, const char* align = nullptr);
nlohmann::json text_run(const char* text, nlohmann::json format = nlohmann::json::object());

// Every part of a package by name, inflated ("<unreadable>" for a part that cannot be read).
std::map<std::string, std::string> package_parts(const std::string& zip_bytes);

// Builds a ZIP package from (name, bytes) entries.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries);

// A valid 2x2 PNG, distinct per `shade`.
std::string tiny_png(unsigned char shade);

std::string pdf_text(const fs::path& pdf);

// The height of each word's box in a PDF (from pdftotext -bbox), by word.
std::map<std::string, double> pdf_word_heights(const fs::path& pdf);

}  // namespace x2t_test
