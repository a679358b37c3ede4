#!/usr/bin/env bash
# Shows whether a change to the program leaves its outputs and its log texts as they were: converts
# a corpus of small but odd sources into every target, and runs the options over small sets, each
# run in a fresh folder, and writes a manifest of what every run wrote (a SHA-256 per file) and
# said (its exit status, every line of standard output and standard error, the run's folder
# written <RUN>). Manifests of two builds, made from the same corpus, compare with diff.
#
# Usage: bench/compare_outputs.sh CLI OUT_MANIFEST
#   CLI            a built peldora-cli
#   OUT_MANIFEST   the manifest to write (sorted, the same for the same outputs)
# The corpus is made once (bench/identity_corpus.py) into bench/results/identity-corpus, or into
# IDENTITY_CORPUS when set, and reused. The CD WAV dither is seeded afresh for every conversion,
# so std::random_device is made to give one number (bench/fixed_random.cpp, preloaded); with
# FIXED_RANDOM=0 the program keeps its own seeds and CD WAV outputs differ from run to run. Of
# the log texts, only the time each file took (the "seconds" of --json) is left out. COMPARE_JOBS
# runs at once, 3 by default.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: bench/compare_outputs.sh CLI OUT_MANIFEST" >&2
  exit 2
fi
cli=$(realpath "$1")
manifest=$(realpath -m "$2")
cd "$(dirname "$0")/.."
started=$SECONDS
results="$PWD/bench/results"
corpus=$(realpath -m "${IDENTITY_CORPUS:-$results/identity-corpus}")

if [ ! -e "$corpus/.complete" ]; then
  echo "Making the corpus in $corpus" >&2
  rm -rf "$corpus.partial"
  mkdir -p "$corpus.partial"
  /usr/bin/python3 bench/identity_corpus.py "$corpus.partial/files"
  rm -rf "$corpus"
  mv "$corpus.partial/files" "$corpus"
  rmdir "$corpus.partial"
  touch "$corpus/.complete"
fi

mkdir -p "$results"
scratch=$(mktemp -d "$results/identity-scratch.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
lines="$scratch/lines"
preload_env=()
if [ "${FIXED_RANDOM:-1}" != 0 ]; then
  c++ -shared -fPIC -O2 -o "$scratch/fixed_random.so" bench/fixed_random.cpp
  preload_env=("LD_PRELOAD=$scratch/fixed_random.so")
fi

# Every file below a folder with its hash: "HASH  ./PATH", sorted.
hash_files() {  # folder
  (cd "$1" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0r sha256sum)
}

# The paths of such a listing, sorted.
paths_of() {  # listing
  LC_ALL=C sed 's|^[0-9a-f]*  \./||' "$1" | LC_ALL=C sort
}

# What a run added, changed or removed and what it said, as lines of the manifest.
report_run() {  # name folder status arguments
  local name=$1 dir=$2 status=$3 args=$4 note=""
  # The dithered outputs are the same bytes only because the seed is fixed: said on their line.
  if [[ " $args " == *" cd_wav "* ]] && [ ${#preload_env[@]} -gt 0 ]; then
    note=" (CD WAV dither: std::random_device fixed)"
  fi
  # A line of "HASH  ./PATH" that was not there before is a new or changed file.
  local line
  LC_ALL=C comm -13 <(LC_ALL=C sort "$dir.before") <(LC_ALL=C sort "$dir.after") |
    while IFS= read -r line; do
      printf '%s/%s %s%s\n' "$name" "${line#*  ./}" "${line%% *}" "$note"
    done
  LC_ALL=C comm -23 <(paths_of "$dir.before") <(paths_of "$dir.after") |
    while IFS= read -r line; do printf '%s/%s removed\n' "$name" "$line"; done
  # The JSON lines say how long each file took: the one figure that differs from run to run.
  local stream number
  for stream in stdout stderr; do
    number=0
    LC_ALL=C sed -E 's/"seconds":[0-9.eE+-]+/"seconds":<SECONDS>/g' "$dir.$stream" |
      while IFS= read -r line || [ -n "$line" ]; do
        number=$((number + 1))
        printf '%s %s:%04d %s\n' "$name" "$stream" "$number" "${line//"$dir"/<RUN>}"
      done
  done
  printf '%s exit %d\n' "$name" "$status"
}

# Copies the corpus entries into a fresh folder RUN/in (an entry "SOURCE=PATH" to RUN/PATH
# instead), runs the CLI there with the arguments, @IN@ and @OUT@ standing for RUN/in and
# RUN/out, and writes into RUN.lines every file it added, changed or removed and everything it
# said.
record_run() {  # name entry... -- argument...
  local name=$1 dir="$scratch/runs/$1" entry source dest
  shift
  mkdir -p "$dir/in"
  while [ "$1" != -- ]; do
    entry=$1
    source=${entry%%=*}
    dest=in/
    [[ $entry == *=* ]] && dest=${entry#*=}
    mkdir -p "$(dirname "$dir/$dest.")"
    cp -r "$corpus/$source" "$dir/$dest"
    shift
  done
  shift
  local args=() arg
  for arg in "$@"; do
    arg=${arg//@IN@/$dir/in}
    args+=("${arg//@OUT@/$dir/out}")
  done
  hash_files "$dir" >"$dir.before"
  local status=0
  (cd "$dir/in" && env "${preload_env[@]}" "$cli" "${args[@]}") \
    </dev/null >"$dir.stdout" 2>"$dir.stderr" || status=$?
  hash_files "$dir" >"$dir.after"

  report_run "$name" "$dir" "$status" "${args[*]}" >"$dir.lines.partial"
  mv "$dir.lines.partial" "$dir.lines"
}

# Runs record_run in the background, a few at a time: the runs share nothing but the corpus.
parallel=${COMPARE_JOBS:-3}
runs=0
start_run() {  # as record_run
  record_run "$@" &
  runs=$((runs + 1))
  if [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; then wait -n; fi
}

{
  echo "# bench/compare_outputs.sh: $("$cli" --version)"
  if [ ${#preload_env[@]} -gt 0 ]; then
    echo "# random seeds: std::random_device fixed, so that the CD WAV dither repeats"
  else
    echo "# random seeds: the program's own (CD WAV outputs differ from run to run)"
  fi
  echo '# JSON lines: each file'"'"'s "seconds" written <SECONDS>'

  hash_files "$corpus" | grep -av '  \./\.complete$' | LC_ALL=C sed -E 's|^([0-9a-f]+)  \./(.*)$|corpus/\2 \1|'
} >"$lines"

# A build without libsndfile or libsoxr has no CD WAV: it refuses every file for it.
targets=(wav flac alac cd_wav)
record_run cd_wav-probe single/wav_2ch_pcm24.wav -- --to cd_wav --out @OUT@ @IN@/wav_2ch_pcm24.wav
runs=1
if grep -aq "has no CD WAV conversion" "$scratch/runs/cd_wav-probe.stdout"; then
  targets=(wav flac alac)
  echo "# cd_wav: not in this build: its runs are left out (cd_wav-probe shows the refusal)" >>"$lines"
else
  echo "# cd_wav: in this build" >>"$lines"
fi

# Every single source into every target.
while IFS= read -r -d '' file; do
  for target in "${targets[@]}"; do
    start_run "$target/$file" "single/$file" -- --to "$target" --out @OUT@ -- "@IN@/$file"
  done
done < <(cd "$corpus/single" && find . -type f -printf '%P\0' | LC_ALL=C sort -z)

# Given relative to the working folder, where a name with a leading dash looks like an option.
start_run relative/after-separator single/-leading-dash.wav -- --to flac --out @OUT@ -- -leading-dash.wav
start_run relative/as-option single/-leading-dash.wav -- --to flac --out @OUT@ -leading-dash.wav

# Album images cut by their cue sheets (beside them, Latin-1 with CRLF, or embedded in the FLAC).
for target in "${targets[@]}"; do
  start_run "split/flac_cue.$target" images/flac_cue/album.flac images/flac_cue/album.cue -- \
    --to "$target" --split-tracks --out @OUT@ @IN@/album.flac
  start_run "split/wav_cue.$target" images/wav_cue/album.wav images/wav_cue/album.cue -- \
    --to "$target" --split-tracks --out @OUT@ @IN@/album.wav
  start_run "split/embedded.$target" images/flac_embedded -- \
    --to "$target" --split-tracks --out @OUT@ @IN@/flac_embedded
done
start_run split/flac_cue.flac.replaygain.verify images/flac_cue/album.flac images/flac_cue/album.cue -- \
  --to flac --split-tracks --replaygain --verify --out @OUT@ @IN@/album.flac
start_run split/flac_cue.wav.whole images/flac_cue/album.flac images/flac_cue/album.cue -- \
  --to wav --out @OUT@ @IN@/album.flac

# ReplayGain over a small album (two ALBUM tags and a stray file), verification, JSON.
verify_set=(single/pink_44k16.wav single/pink_96k24.flac single/alac_24_2ch.m4a
  single/flac_32bit.flac single/wav_2ch_float32.wav single/flac_8ch_24.flac single/rf64_24_info.wav
  single/flac_variable_blocks.flac single/flac_no_md5.flac single/wav_mu_law.wav)
for target in "${targets[@]}"; do
  start_run "replaygain/$target" album -- --to "$target" --replaygain --out @OUT@ @IN@/album
  start_run "verify/$target" "${verify_set[@]}" -- --to "$target" --verify --out @OUT@ @IN@
  start_run "json/$target" "${verify_set[@]}" single/flac_damaged.flac -- \
    --to "$target" --json --verify --out @OUT@ @IN@
done
start_run replaygain/flac.jobs1 album -- --to flac --replaygain --jobs 1 --out @OUT@ @IN@/album

# Every tag and picture carried.
for target in "${targets[@]}"; do
  start_run "all-tags/$target" single/flac_cover.flac single/alac_cover.m4a single/flac_tagged.flac \
    single/wav_id3.wav single/wav_info_ffmpeg.wav single/rf64_24_info.wav -- \
    --to "$target" --all-tags --out @OUT@ @IN@
done

# Names already taken: by the user's files in the output folder, by the batch itself, by the
# inputs beside which the outputs go.
collide=(collide/song.wav collide/song.flac collide/song.m4a)
taken=(collide/song.flac=out/song.flac collide/song.wav=out/song_2.flac)
start_run existing/rename.flac "${collide[@]}" "${taken[@]}" -- --to flac --out @OUT@ @IN@
start_run existing/skip.flac "${collide[@]}" "${taken[@]}" -- --to flac --existing skip --out @OUT@ @IN@
start_run existing/batch.wav "${collide[@]}" -- --to wav --out @OUT@ @IN@
start_run existing/beside.alac "${collide[@]}" -- --to alac @IN@
start_run existing/beside-skip.flac "${collide[@]}" collide/song.wav=in/song_2.flac -- \
  --to flac --existing skip @IN@
if [[ " ${targets[*]} " == *" cd_wav "* ]]; then
  start_run existing/skip.cd_wav "${collide[@]}" collide/song.wav=out/song_cd.wav -- \
    --to cd_wav --existing skip --out @OUT@ @IN@
fi

# A folder tree: its top only, all of it into the output folder, all of it beside the inputs.
for target in "${targets[@]}"; do
  start_run "tree/recursive.$target" tree -- --to "$target" --recursive --out @OUT@ @IN@/tree
done
start_run tree/top.wav tree -- --to wav --out @OUT@ @IN@/tree
start_run tree/beside.flac tree -- --to flac --recursive @IN@/tree
start_run tree/jobs1.alac tree -- --to alac --recursive --jobs 1 --out @OUT@ @IN@/tree
start_run tree/dry-run.flac tree -- --to flac --recursive --dry-run --out @OUT@ @IN@/tree
start_run tree/dry-run-json.alac tree -- --to alac --recursive --dry-run --json @IN@/tree

# Usage errors and the plain texts.
start_run usage/none --
start_run usage/help -- --help
start_run usage/version -- --version
start_run usage/bad-format single/wav_1ch_16.wav -- --to mp3 @IN@/wav_1ch_16.wav
start_run usage/bad-jobs single/wav_1ch_16.wav -- --to flac --jobs 0 @IN@/wav_1ch_16.wav
start_run usage/bad-existing single/wav_1ch_16.wav -- --to flac --existing overwrite @IN@/wav_1ch_16.wav
start_run usage/missing-file -- --to flac --out @OUT@ @IN@/missing.wav

wait
finished=$(find "$scratch/runs" -name '*.lines' | wc -l)
if [ "$finished" -ne "$runs" ]; then
  echo "compare_outputs.sh: $((runs - finished)) of $runs runs did not finish" >&2
  exit 1
fi
find "$scratch/runs" -name '*.lines' -print0 | xargs -0 cat >>"$lines"
LC_ALL=C sort "$lines" >"$manifest"
outputs=$(grep -a -c -E ' [0-9a-f]{64}( |$)' "$manifest" | tr -d ' ')
corpus_files=$(grep -a -c '^corpus/' "$manifest")
echo "$runs runs, $((outputs - corpus_files)) output files, $((SECONDS - started)) s: $manifest" >&2
