#!/usr/bin/env bash
# How a run's cost grows with its list: tiny files (hard links of one short file, so the audio
# costs next to nothing and what each listed file costs shows) at 1,000, 10,000 and 50,000, for a
# conversion and for --dry-run: seconds per file, peak descriptors, peak hidden temporary files,
# peak memory. Then the window: the fill time and the longest gap of its thread for a drop of
# 20,000 and 100,000 files.
#
# Usage: bench/scale.sh                  (release build in build/bench, as bench/run.sh makes it)
#        SCALE_COUNTS="1000 10000" bench/scale.sh
#        SCALE_WINDOW_COUNTS="20000" bench/scale.sh   ("" leaves the window out)
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/release_setup.sh "$@"
counts="${SCALE_COUNTS:-1000 10000 50000}"
window_counts="${SCALE_WINDOW_COUNTS-20000 100000}"
corpus=bench/corpus/scale
results=bench/results
scratch="$results/scale-scratch"

# One tenth of a second of 44.1/16 stereo, as WAV (converted in-process) and as M4A (the window's
# inspection of what ffprobe or TagLib reads).
mkdir -p "$corpus" "$results"
[ -s "$corpus/one.wav" ] || sox -n -r 44100 -b 16 -c 2 "$corpus/one.wav" synth 0.1 pinknoise vol 0.25
[ -s "$corpus/one.m4a" ] || ffmpeg -v error -i "file:$corpus/one.wav" -c:a alac -y "file:$corpus/one.m4a"

# A folder of COUNT hard links of one file; the largest count's folder serves the smaller ones by
# being made again only when missing.
links() {  # source extension count
  local folder="$corpus/$3-$2"
  if [ ! -e "$folder/song$3.$2" ]; then
    rm -rf "$folder"
    mkdir -p "$folder"
    # A file system allows some tens of thousands of links to one file: a copy per 20,000.
    for i in $(seq "$3"); do
      local source="$corpus/one-$3-$((i / 20000)).$2"
      [ -e "$source" ] || cp "$corpus/one.$2" "$source"
      ln "$source" "$folder/song$i.$2"
    done
  fi
  echo "$folder"
}

# Runs a command, sampling every 20 ms the descriptors of the whole process tree and the hidden
# temporary files in the output folder; prints seconds, peaks and the peak resident memory.
measure() {  # label files command...
  local label="$1" files="$2"
  shift 2
  rm -rf "$scratch" && mkdir -p "$scratch"
  /usr/bin/python3 bench/scale_sampler.py "$label" "$files" "$scratch" "$@"
}

echo "== A run's cost by the length of its list (tiny WAV files -> FLAC, $cores cores)"
printf '  %-28s %8s %12s %10s %10s %12s %12s\n' run files "ms per file" "peak fds" "peak .part" \
  "peak MB" "KB per file"
for count in $counts; do
  folder=$(links wav wav "$count")
  measure "convert" "$count" "$cli" --to flac --out "$scratch" "$folder"
  measure "--dry-run" "$count" "$cli" --to flac --dry-run --out "$scratch" "$folder"
done

if [ -n "$window_counts" ]; then
  echo "== The window: a drop of tiny M4A files"
  for count in $window_counts; do
    folder=$(links m4a m4a "$count")
    QT_QPA_PLATFORM=offscreen build/bench/bench/window_bench "$folder"
  done
fi
rm -rf "$scratch"
