#pragma once
// Seeds and case numbering of the randomised campaign.
//
//   QIV_CAMPAIGN_SEED=S   the base seed (default below); every case's own seed follows from it
//   QIV_CAMPAIGN_RUNS=N   cases in each family (defaults in each family's file)
//   QIV_CAMPAIGN_CASE=K   only case K of each family, to replay one failure
//
// A family's cases are dealt round-robin to Shards test instances, so ctest runs them in parallel;
// case K always gets the same seed, whichever shard runs it.
#include <cstdint>
#include <functional>
#include <random>
#include <string>

namespace campaign {

constexpr int Shards = 8;

class Random {
  public:
    explicit Random(uint64_t seed) : engine_(seed) {}
    int Between(int lowest, int highest); // both included
    bool Chance(double probability);
    uint8_t Byte() { return static_cast<uint8_t>(Between(0, 255)); }
    std::string Bytes(size_t count);
    template <typename T, size_t N> const T& Pick(const T (&items)[N]) {
        return items[static_cast<size_t>(Between(0, static_cast<int>(N) - 1))];
    }

  private:
    std::mt19937_64 engine_;
};

uint64_t BaseSeed();

// Runs `body` for every case of `family` that falls to `shard`, each with a generator seeded for
// that case and a trace that names the seed and the command that replays it. Stops at the first
// case that fails, so that one fault does not bury the log.
void ForEachCase(const std::string& family, int defaultCases, int shard,
                 const std::function<void(Random&)>& body);

} // namespace campaign
