# Sourced by the benchmarks, from the repository's root, with their arguments: runs the calling
# script again on BENCH_CORES cores (default 2, as on the project's machines) where it may run on
# more, then builds the release peldora-cli and window benchmark it measures, in build/bench.
cores="${BENCH_CORES:-2}"
if [ "$(nproc)" -gt "$cores" ]; then
  exec taskset -c "0-$((cores - 1))" "$0" "$@"
fi
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DPELDORA_BUILD_TESTS=OFF \
  -DPELDORA_BUILD_WINDOW=ON -DPELDORA_BUILD_BENCH=ON >/dev/null
cmake --build build/bench -j2 --target peldora-cli window_bench >/dev/null
cli=build/bench/src/cli/peldora-cli
