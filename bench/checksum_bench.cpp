// Throughput of the sector checksum, in bytes of sector data per second: the copy loops checksum
// every sector once, so this must stay far above the rate a drive delivers sectors.
#include "disk/boot.h"
#include "image/checksum.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

namespace {

void FillRandom(uint8_t (&sector)[SectorSize], uint32_t seed) {
    std::mt19937 random(seed);
    for (uint8_t& byte : sector) {
        byte = static_cast<uint8_t>(random());
    }
}

void BM_ChecksumOfRandomSector(benchmark::State& state) {
    static uint8_t sector[SectorSize];
    FillRandom(sector, 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(sector);
        benchmark::DoNotOptimize(SectorChecksum(sector));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * SectorSize);
}
BENCHMARK(BM_ChecksumOfRandomSector);

void BM_ChecksumOfZeroSector(benchmark::State& state) {
    static uint8_t sector[SectorSize];
    memset(sector, 0, sizeof sector);
    for (auto _ : state) {
        benchmark::DoNotOptimize(sector);
        benchmark::DoNotOptimize(SectorChecksum(sector));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * SectorSize);
}
BENCHMARK(BM_ChecksumOfZeroSector);

// A whole 32767-sector disk of distinct sectors, as one pass of /DF or /FD checksums it.
void BM_ChecksumOfLargestDisk(benchmark::State& state) {
    constexpr int Sectors = 32767;
    static uint8_t disk[Sectors][SectorSize];
    for (int s = 0; s < Sectors; ++s) {
        FillRandom(disk[s], static_cast<uint32_t>(s) + 10);
    }
    for (auto _ : state) {
        int64_t total = 0;
        for (const auto& sector : disk) {
            total += SectorChecksum(sector);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * Sectors * SectorSize);
}
BENCHMARK(BM_ChecksumOfLargestDisk)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
