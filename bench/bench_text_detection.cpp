// Text detection reads the whole file once (a text is UTF-8 only when all of it is), in blocks of
// 1 MiB: its time grows with the size, its memory does not. The two sizes show the cost per byte.
#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "text_import.h"

namespace {

namespace fs = std::filesystem;

// A CSV-looking head, then the file is extended sparsely to its full size.
fs::path make_file(std::uintmax_t size)
{
    auto file = fs::temp_directory_path() / ("vz-detect-" + std::to_string(::getpid()) + "-" + std::to_string(size) + ".csv");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        for (int row = 0; out.tellp() < 70000; ++row)
            out << "name;city;amount\r\n" << row << ";M\xC3\xA1laga;" << row * 3 << "\r\n";
    }
    fs::resize_file(file, size);
    return file;
}

void detect(benchmark::State& state)
{
    auto file = make_file(static_cast<std::uintmax_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(vz::detect_text_format(file, vz::TextKind::Csv));
    fs::remove(file);
}
BENCHMARK(detect)->Arg(1 << 20)->Arg(1 << 30)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
