#!/usr/bin/env bash
# Side-by-side benchmark: a release build of peldora-cli (in build/bench) against the reference
# tools on generated ten-minute signals, the commands alternating round by round, then peak memory of every target on
# ten- and sixty-minute 96 kHz / 24-bit inputs (flat memory: the same peak for both lengths).
#
# Usage: bench/run.sh [ROUNDS]      ROUNDS per comparison, default 5
#        BENCH_SKIP_LONG=1 bench/run.sh   leaves out the sixty-minute inputs (about 3 GB)
#        BENCH_CORES=4 bench/run.sh       the cores to run on, default 2 (the references below run
#                                         two at a time, as on the project's two-core machines)
#        BENCH_ONLY=split-flac,wav8-verify bench/run.sh   only these comparisons (the keys below),
#                                         without the window, size and memory figures
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/release_setup.sh "$@"

rounds="${1:-5}"
corpus=bench/corpus
results=bench/results
scratch="$results/scratch"

# Pink noise: compresses about as well as music, unlike a sine or white noise.
make_signal() {  # path rate bits minutes
  [ -s "$1" ] || sox -n -r "$2" -b "$3" -c 2 "$1" synth "$(($4 * 60))" pinknoise vol 0.25
}
mkdir -p "$corpus" "$results"
make_signal "$corpus/wav44_16.wav" 44100 16 10
make_signal "$corpus/flac96_24.flac" 96000 24 10
make_signal "$corpus/wav96_24.wav" 96000 24 10

fresh_scratch="rm -rf $scratch && mkdir -p $scratch"

# Runs the commands once each per round, in the given order, so that a slow moment of the shared
# machine hits all of them alike. GOALS holds the ceiling of peldora / reference for each
# reference command, "-" where there is none.
goals_report="$results/goals.txt"
rm -f "$goals_report"
compare() {  # key title goals command...
  local key="$1" title="$2" goals="$3"
  shift 3
  if [ -n "${BENCH_ONLY:-}" ] && [[ ",$BENCH_ONLY," != *",$key,"* ]]; then return; fi
  rm -f "$results/$key"-*.json
  for round in $(seq "$rounds"); do
    hyperfine --runs 1 --style none --prepare "$fresh_scratch" \
      --export-json "$results/$key-$round.json" "$@" >/dev/null
  done
  /usr/bin/python3 bench/summarize.py --cores "$cores" --report "$goals_report" "$title" "$goals" \
    "$results/$key"-*.json
}

wav44="$corpus/wav44_16.wav"
flac96="$corpus/flac96_24.flac"

compare wav-flac "WAV 44.1/16 -> FLAC" "0.95" \
  "$cli --to flac --out $scratch $wav44" \
  "flac -8 --silent -o $scratch/ref.flac $wav44"

compare flac-wav "FLAC 96/24 -> WAV" "0.60 0.90" \
  "$cli --to wav --out $scratch $flac96" \
  "flac -d --silent -o $scratch/ref.wav $flac96" \
  "ffmpeg -v error -i file:$flac96 -c:a pcm_s24le -y file:$scratch/ref.wav"

compare flac-cd-wav "FLAC 96/24 -> CD WAV" "0.85 -" \
  "$cli --to cd_wav --out $scratch $flac96" \
  "ffmpeg -v error -i file:$flac96 -af aresample=resampler=soxr:precision=28:dither_method=triangular -ar 44100 -sample_fmt s16 -y file:$scratch/ref.wav" \
  "sox $flac96 -b 16 $scratch/ref.wav rate -v 44100 dither"

compare wav-alac "WAV 44.1/16 -> ALAC" "1.02" \
  "$cli --to alac --out $scratch $wav44" \
  "ffmpeg -v error -i file:$wav44 -c:a alac -y file:$scratch/ref.m4a"

# Many short files: here the cost of every process started per file shows.
alac40="$corpus/alac40"
if [ ! -s "$alac40/song40.m4a" ]; then
  mkdir -p "$alac40"
  sox -n -r 44100 -b 16 -c 2 "$scratch-5s.wav" synth 5 pinknoise vol 0.25
  for i in $(seq 40); do
    ffmpeg -v error -i "file:$scratch-5s.wav" -c:a alac -y "file:$alac40/song$i.m4a"
  done
  rm -f "$scratch-5s.wav"
fi
compare alac40-flac "40 five-second ALAC -> FLAC, one file at a time" "-" \
  "$cli --to flac --jobs 1 --out $scratch $alac40" \
  "for f in $alac40/*.m4a; do ffmpeg -v error -i file:\$f -y file:$scratch/\$(basename \$f .m4a).flac; done"
compare alac40-flac-parallel "40 five-second ALAC -> FLAC, default jobs" "0.90" \
  "$cli --to flac --out $scratch $alac40" \
  "cd $alac40 && ls *.m4a | xargs -P2 -I{} ffmpeg -v error -i file:{} -y file:$PWD/$scratch/{}.flac"

# A batch of longer files: the cores against one core (a single job now uses free cores too, so
# --jobs 1 no longer means one core), and flac two at a time.
wav8="$corpus/wav8"
mkdir -p "$wav8"
for i in $(seq 8); do make_signal "$wav8/song$i.wav" 44100 16 1; done
compare wav8-flac "8 one-minute WAV 44.1/16 -> FLAC, $cores cores against one" "0.55 1.00" \
  "$cli --to flac --out $scratch $wav8" \
  "taskset -c 0 $cli --to flac --out $scratch $wav8" \
  "cd $wav8 && ls *.wav | xargs -P2 -n1 flac -8 --silent --output-prefix=$PWD/$scratch/"
# What --verify costs: every output decoded again and compared with its source.
compare wav8-verify "8 one-minute WAV 44.1/16 -> FLAC, --verify against without" "1.10 -" \
  "$cli --to flac --verify --out $scratch $wav8" \
  "$cli --to flac --out $scratch $wav8" \
  "cd $wav8 && ls *.wav | xargs -P2 -n1 flac -8 --verify --silent --output-prefix=$PWD/$scratch/"

# What measuring ReplayGain while writing costs: the same run with and without.
compare wav8-replaygain "8 one-minute WAV 44.1/16 -> FLAC, --replaygain against without" "1.15" \
  "$cli --to flac --replaygain --out $scratch $wav8" \
  "$cli --to flac --out $scratch $wav8"

# What cutting an album image by its cue sheet costs: a ten-minute WAV of ten one-minute tracks
# split to FLAC against converting it whole (its sheet beside it, unused without the option).
split="$corpus/split"
mkdir -p "$split"
[ -s "$split/album.wav" ] || cp "$wav44" "$split/album.wav"
if [ ! -s "$split/album.cue" ]; then
  {
    echo 'PERFORMER "Bench"'
    echo 'TITLE "Ten Minutes"'
    echo 'FILE "album.wav" WAVE'
    for i in $(seq 10); do
      printf '  TRACK %02d AUDIO\n    TITLE "Track %d"\n    INDEX 01 %02d:00:00\n' "$i" "$i" "$((i - 1))"
    done
  } >"$split/album.cue"
fi
compare split-flac "A ten-track ten-minute WAV image -> FLAC, --split-tracks against whole" "1.10" \
  "$cli --to flac --split-tracks --out $scratch $split/album.wav" \
  "$cli --to flac --out $scratch $split/album.wav"

# What flushing every output to disk before its rename costs: the same run with fsync made a
# no-op by a preloaded stub.
no_fsync="$results/no_fsync.so"
cc -shared -fPIC -O2 -o "$no_fsync" bench/no_fsync.c
compare wav8-fsync "8 one-minute WAV 44.1/16 -> FLAC, flushed to disk against not flushed" "1.03" \
  "$cli --to flac --out $scratch $wav8" \
  "LD_PRELOAD=$PWD/$no_fsync $cli --to flac --out $scratch $wav8"

# The rest measures only in a whole run.
if [ -z "${BENCH_ONLY:-}" ]; then
  echo "== The window: a drop of 1000 M4A files"
  m4a1000="$corpus/m4a1000"
  if [ ! -s "$m4a1000/song1000.m4a" ]; then
    mkdir -p "$m4a1000"
    for i in $(seq 1000); do cp "$alac40/song1.m4a" "$m4a1000/song$i.m4a"; done
  fi
  QT_QPA_PLATFORM=offscreen build/bench/bench/window_bench "$m4a1000"

  echo "== FLAC output size (WAV 44.1/16)"
  eval "$fresh_scratch"
  "$cli" --to flac --out "$scratch" "$wav44" >/dev/null
  flac -8 --silent -o "$scratch/ref.flac" "$wav44"
  ours=$(stat -c %s "$scratch/wav44_16.flac")
  theirs=$(stat -c %s "$scratch/ref.flac")
  /usr/bin/python3 -c "import sys; o, t = map(int, sys.argv[1:]); print(f'  peldora {o} bytes, flac -8 {t} bytes, ratio {o / t:.5f}')" "$ours" "$theirs"

  # Peak resident memory (the largest of peldora-cli and the ffmpeg it starts).
  peak_memory() {  # label command...
    local label="$1"
    shift
    eval "$fresh_scratch"
    /usr/bin/time -v "$@" 2>&1 >/dev/null |
      awk -F': ' -v label="$label" '/Maximum resident set size/ {printf "  %-34s %7.1f MB\n", label, $2 / 1024}'
  }

  memory_of_targets() {  # minutes flac wav
    peak_memory "$1 min FLAC 96/24 -> WAV" "$cli" --to wav --out "$scratch" "$2"
    peak_memory "$1 min FLAC 96/24 -> CD WAV" "$cli" --to cd_wav --out "$scratch" "$2"
    peak_memory "$1 min FLAC 96/24 -> ALAC" "$cli" --to alac --out "$scratch" "$2"
    peak_memory "$1 min WAV 96/24 -> FLAC" "$cli" --to flac --out "$scratch" "$3"
  }

  echo "== Peak memory"
  peak_memory "8 x 1 min WAV -> FLAC, $(nproc) jobs" "$cli" --to flac --out "$scratch" "$wav8"
  memory_of_targets 10 "$flac96" "$corpus/wav96_24.wav"
  if [ "${BENCH_SKIP_LONG:-0}" != 1 ]; then
    make_signal "$corpus/flac96_24_60min.flac" 96000 24 60
    make_signal "$corpus/wav96_24_60min.wav" 96000 24 60
    memory_of_targets 60 "$corpus/flac96_24_60min.flac" "$corpus/wav96_24_60min.wav"
  fi
fi
rm -rf "$scratch"

echo "== Goals"
/usr/bin/python3 - "$goals_report" <<'PY'
import sys
# TITLE|COMMAND|RATIO|GOAL, where the command may hold a pipe of its own.
rows = [line.rstrip("\n").split("|") for line in open(sys.argv[1])]
rows = [(row[0], "|".join(row[1:-2]), row[-2], row[-1]) for row in rows]
for title, command, ratio, goal in rows:
    verdict = "within" if float(ratio) <= float(goal) else "OVER"
    print(f"  {verdict:6}  {ratio} (at most {goal})  {title}: {command[:50]}")
print(f"  {sum(float(r) <= float(g) for _, _, r, g in rows)} of {len(rows)} within their goal")
PY
