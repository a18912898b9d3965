// Asset serving: how fast the largest entry of the built-in table decompresses, the cost every
// request for it pays.
#include <algorithm>

#include <benchmark/benchmark.h>

#include "assets.h"

namespace {

void decompress_largest_entry(benchmark::State& state)
{
    auto const& table = vz::embedded_assets();
    auto largest = std::ranges::max_element(table.entries(), {}, &vz::AssetEntry::size);
    state.SetLabel(std::string(largest->key));
    for (auto _ : state) {
        auto data = table.read(*largest);
        benchmark::DoNotOptimize(data);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * largest->size));
}
BENCHMARK(decompress_largest_entry)->Unit(benchmark::kMillisecond);

void serve_start_page(benchmark::State& state)
{
    auto const& table = vz::embedded_assets();
    for (auto _ : state) {
        auto response = vz::serve_asset(table, "/");
        benchmark::DoNotOptimize(response);
    }
}
BENCHMARK(serve_start_page);

} // namespace

BENCHMARK_MAIN();
