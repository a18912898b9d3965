// Base64 over a 256 MiB buffer, the size class of large documents crossing the channel.
#include <cstring>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "base64.h"

namespace {

std::string const& payload()
{
    static std::string const bytes = [] {
        std::string data(256u << 20, '\0');
        std::mt19937_64 random(1);
        for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
            auto value = random();
            std::memcpy(data.data() + i, &value, 8);
        }
        return data;
    }();
    return bytes;
}

void encode(benchmark::State& state)
{
    auto const& bytes = payload();
    for (auto _ : state)
        benchmark::DoNotOptimize(vz::base64_encode(bytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(encode)->Unit(benchmark::kMillisecond)->UseRealTime();

void decode(benchmark::State& state)
{
    auto const text = vz::base64_encode(payload());
    for (auto _ : state)
        benchmark::DoNotOptimize(vz::base64_decode(text));
    // Throughput counted on the decoded bytes, like the encoder.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload().size()));
}
BENCHMARK(decode)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
