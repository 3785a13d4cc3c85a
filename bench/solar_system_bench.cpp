// What placing the Moon, the planets and the Sun costs at one instant, on one
// core: geocentric only, and topocentric for a site (what a render pays per
// instant it draws them at). Consecutive instants are a frame apart, so that
// libnova's caches of the last date never answer.
#include <benchmark/benchmark.h>

#include "lib/sky/body_brightness.h"
#include "lib/sky/solar_system.h"

namespace {

const UtcInstant START = parse_utc("2026-12-13T22:30:00Z", "--time");

void BM_GeocentricPlaces(benchmark::State& state) {
    int frame = 0;
    for (auto _ : state) {
        auto places = solar_system_places(utc_after(START, ++frame / 24.0), 0);
        benchmark::DoNotOptimize(places);
    }
}
BENCHMARK(BM_GeocentricPlaces)->Unit(benchmark::kMillisecond);

void BM_TopocentricPlacesAndLooks(benchmark::State& state) {
    int frame = 0;
    for (auto _ : state) {
        const UtcInstant t = utc_after(START, ++frame / 24.0);
        const ObservedSky sky({51.4779, -0.0015, 46}, t, 0);
        auto places = solar_system_places(t, 0, &sky);
        for (const BodyPlace& p : places)
            benchmark::DoNotOptimize(body_look(p, places[int(Body::sun)], t));
    }
}
BENCHMARK(BM_TopocentricPlacesAndLooks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
