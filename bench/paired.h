// Our work and a reference doing the same, taking turns in blocks of calls so that both meet the
// same moments of a shared machine. Sets counters with both rates over the whole run and the median
// of the blocks' time ratios, the reference's time over ours (above 1: ours is faster).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

template <class Ours, class Reference>
void RunPaired(benchmark::State &state, int block, double itemsPerCall, const char *unit, Ours ours,
               Reference reference) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> ratios;
    double oursTime = 0, referenceTime = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < block; ++i) {
            ours();
            benchmark::ClobberMemory();
        }
        auto middle = Clock::now();
        for (int i = 0; i < block; ++i) {
            reference();
            benchmark::ClobberMemory();
        }
        auto end = Clock::now();
        double a = std::chrono::duration<double>(middle - start).count();
        double b = std::chrono::duration<double>(end - middle).count();
        oursTime += a;
        referenceTime += b;
        ratios.push_back(b / a);
    }
    if (ratios.empty()) return;
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    double items = itemsPerCall * block * double(state.iterations());
    state.counters[std::string("ours_") + unit] = items / oursTime / 1e6;
    state.counters[std::string("reference_") + unit] = items / referenceTime / 1e6;
    state.counters["reference_time/ours"] = ratios[ratios.size() / 2];
}
