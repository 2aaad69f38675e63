/*
 * Derives a reproducible random stream for each campaign case and runs the cases of one shard.
 * ForEachCase reads the environment, hashes family and index together with the base seed, and
 * hands the test body a fresh Random. Since cases share no generator, one can be replayed without
 * running those before it. Within a case, an added or removed draw shifts every later value.
 */
#include "campaign/campaign_cases.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sstream>

namespace campaign {

namespace {

constexpr uint64_t DefaultSeed = 20241222;

std::optional<long long> EnvNumber(const char* name) {
    const char* value = getenv(name);
    if (value == nullptr || value[0] == '\0') {
        return std::nullopt;
    }
    char* end = nullptr;
    // Base 0 also takes hexadecimal and octal: 0x10 is 16, 010 is 8.
    const long long number = strtoll(value, &end, 0);
    if (*end != '\0') {
        ADD_FAILURE() << name << "=" << value << " is not a number";
        return std::nullopt;
    }
    return number;
}

uint64_t Mix(uint64_t x) {
    // splitmix64's finaliser: neighbouring case numbers get unrelated seeds.
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Depends only on the characters and their order, so seeds hold across builds, which std::hash
// does not promise.
uint64_t FamilyTag(const std::string& family) {
    uint64_t hash = 1469598103934665603ull;
    for (char c : family) {
        hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    }
    return hash;
}

} // namespace

int Random::Between(int lowest, int highest) {
    return std::uniform_int_distribution<int>(lowest, highest)(engine_);
}

bool Random::Chance(double probability) {
    return std::uniform_real_distribution<double>(0.0, 1.0)(engine_) < probability;
}

std::string Random::Bytes(size_t count) {
    std::string bytes(count, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(Byte());
    }
    return bytes;
}

uint64_t BaseSeed() {
    const std::optional<long long> seed = EnvNumber("QIV_CAMPAIGN_SEED");
    return seed ? static_cast<uint64_t>(*seed) : DefaultSeed;
}

void ForEachCase(const std::string& family, int defaultCases, int shard,
                 const std::function<void(Random&)>& body) {
    const uint64_t base = BaseSeed();
    const std::optional<long long> runs = EnvNumber("QIV_CAMPAIGN_RUNS");
    const int cases = runs ? static_cast<int>(*runs) : defaultCases;
    const std::optional<long long> only = EnvNumber("QIV_CAMPAIGN_CASE");
    // A requested case may lie past the count. For case 12, shard 3 visits 3 and 11, then returns
    // at 19; shard 4 runs it.
    for (int index = shard; index < cases || only; index += Shards) {
        if (only && index != *only) {
            if (index > *only) {
                return;
            }
            continue;
        }
        const uint64_t seed = Mix(base ^ Mix(FamilyTag(family) + static_cast<uint64_t>(index)));
        std::ostringstream trace;
        trace << "campaign " << family << " case " << index << " (case seed " << seed
              << "); replay: QIV_CAMPAIGN_SEED=" << base << " QIV_CAMPAIGN_CASE=" << index
              << " campaign_tests --gtest_filter='*" << family << "*'";
        SCOPED_TRACE(trace.str());
        Random random(seed);
        body(random);
        // HasFailure covers the whole test, so a malformed variable reported by EnvNumber also
        // stops the loop after one case.
        if (::testing::Test::HasFailure() || only) {
            return;
        }
    }
}

} // namespace campaign
