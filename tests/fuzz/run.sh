#!/usr/bin/env bash
# Fuzzes the three programs: builds the fuzz targets with the fuzzer's compiler
# wrappers (address and undefined-behaviour sanitizers on), and for each
# program in turn checks every seed against its model, fuzzes for SECONDS
# with JOBS parallel instances, and prints a summary: executions, coverage,
# findings.
#   hexlink   a whole normal run of the filter (target.cpp, model.cpp);
#   labels    a run of hexlink-labels, and the round trip of its output
#             through hexlink (labels_target.cpp, labels_model.cpp,
#             labels_generator.cpp);
#   image     a run of hexlink-image against hexlink-labels, hexlink's model
#             and the packing of its output, and the files a failed run must
#             leave as they were (image_target.cpp, with both models and the
#             generator);
#   lsp       hexlink-lsp's message reader (framed JSON-RPC) against a model
#             of the framing, and the server's answers to every frame
#             (lsp_target.cpp).
#
#   tests/fuzz/run.sh SECONDS [JOBS]
#   HEXLINK_FUZZ_PROGRAMS="labels" tests/fuzz/run.sh SECONDS [JOBS]   one of them
#
# Output goes to $HEXLINK_FUZZ_OUT (default: fuzz-out/ in the repository, which
# git ignores): build/ for the targets, runs/<time>/ (runs/<time>-labels/ and
# runs/<time>-image/ for the others) for each run, findings/ for every crash
# and hang kept (named labels-... and image-... for the others), queue/,
# queue-labels/ and queue-image/ for the corpora the runs have grown, which seed the next run. Exit status 1 when a run found a crash
# or a seed that disagrees with a model, or when a step fails.
#
# A finding replays on its own, with its report on standard error (the targets
# write their labels files into the directory they run in):
#   (cd "$(mktemp -d)" && REPO/fuzz-out/build/tree/hexlink_fuzz_target /abs/path/FILE)
#   (cd "$(mktemp -d)" && REPO/fuzz-out/build/tree/hexlink_labels_fuzz_target /abs/path/FILE)
#   (cd "$(mktemp -d)" && REPO/fuzz-out/build/tree/hexlink_image_fuzz_target /abs/path/FILE)
#   (cd "$(mktemp -d)" && REPO/fuzz-out/build/tree/hexlink_lsp_fuzz_target /abs/path/FILE)
# (the image target leaves the files of its run in image-run/ there).
set -euo pipefail
# The whole script is one group, read before it runs: editing the file while
# a run is under way does not disturb that run.
{

if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]] || { [ $# -ge 2 ] && ! [[ $2 =~ ^[1-9][0-9]*$ ]]; }; then
  echo "usage: $0 SECONDS [JOBS]" >&2
  exit 2
fi
seconds=$1
jobs=${2:-1}
if [ "$jobs" -gt 6 ]; then jobs=6; fi
programs=${HEXLINK_FUZZ_PROGRAMS:-hexlink labels image lsp}
for p in $programs; do
  case $p in hexlink | labels | image | lsp) ;; *) echo "$0: no program '$p' to fuzz (hexlink, labels, image, lsp)" >&2; exit 2 ;; esac
done

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=${HEXLINK_FUZZ_OUT:-$root/fuzz-out}
mkdir -p "$out"
out=$(cd "$out" && pwd)

# The tools: the fuzzer and its compiler wrappers, cmake and ninja.
need=()
command -v afl-fuzz >/dev/null || need+=(afl++)
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v clang++ >/dev/null || need+=(clang)
if ! command -v clang++ >/dev/null || [ ! -f "$(clang++ -print-file-name=libclang_rt.asan-x86_64.a)" ]; then
  need+=(libclang-rt-14-dev)  # the sanitizers' runtime, only recommended by clang
fi
if [ ${#need[@]} -gt 0 ]; then
  echo "== installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq </dev/null
  apt-get install -y -qq --no-install-recommends "${need[@]}" </dev/null >/dev/null
fi

# Build. Only the code a normal run can reach is instrumented for coverage:
# not the built-in tests, not the model or the target, not the library.
build=$out/build
mkdir -p "$build"
cat >"$build/denylist.txt" <<EOF
src: $root/tests/*
src: $root/*_selftest.cpp
src: $root/selftest/run_list.cpp
src: $root/selftest/fixtures.cpp
src: $root/selftest/assertions.cpp
src: /usr/*
EOF
export AFL_LLVM_DENYLIST=$build/denylist.txt AFL_QUIET=1
echo "== building the fuzz targets in $build"
# A tree configured for another checkout is made anew.
if [ "$(cat "$build/source" 2>/dev/null)" != "$root" ]; then rm -rf "$build/tree"; fi
echo "$root" >"$build/source"
if [ ! -f "$build/tree/build.ninja" ]; then
  CC=afl-clang-fast CXX=afl-clang-fast++ \
    cmake -S "$here" -B "$build/tree" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$build/configure.log" ||
    { cat "$build/configure.log"; exit 1; }
fi
cmake --build "$build/tree" --target hexlink_fuzz_target hexlink_fuzz_target_fast hexlink_fuzz_target_cov \
  hexlink_labels_fuzz_target hexlink_labels_fuzz_target_fast hexlink_labels_fuzz_target_cov \
  hexlink_image_fuzz_target hexlink_image_fuzz_target_fast hexlink_image_fuzz_target_cov \
  hexlink_lsp_fuzz_target hexlink_lsp_fuzz_target_fast hexlink_lsp_fuzz_target_cov \
  >"$build/build.log" 2>&1 || { tail -40 "$build/build.log"; exit 1; }

export ASAN_OPTIONS=abort_on_error=1:detect_leaks=0:symbolize=0:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1:symbolize=0
export AFL_NO_UI=1 AFL_NO_AFFINITY=1 AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1
export AFL_NO_CRASH_README=1 AFL_FAST_CAL=1

# One program's campaign: its seeds, the fuzzing, the summary, its findings.
campaign() {
local program=$1
local target fast cov queue prefix run dicts sources timeout_ms calibration fast_memory=none
if [ "$program" = hexlink ]; then
  target=$build/tree/hexlink_fuzz_target
  fast=$build/tree/hexlink_fuzz_target_fast
  cov=$build/tree/hexlink_fuzz_target_cov
  queue=$out/queue prefix=""
  run=$out/runs/$(date +%Y%m%d-%H%M%S)
  dicts=(-x "$here/dict.txt")
  timeout_ms=2000
  calibration=()
elif [ "$program" = lsp ]; then
  # The server reads the messages a client sends: seeds of its own.
  target=$build/tree/hexlink_lsp_fuzz_target
  fast=$build/tree/hexlink_lsp_fuzz_target_fast
  cov=$build/tree/hexlink_lsp_fuzz_target_cov
  queue=$out/queue-lsp prefix=lsp-
  run=$out/runs/$(date +%Y%m%d-%H%M%S)-lsp
  dicts=(-x "$here/dict-lsp.txt")
  timeout_ms=5000
  calibration=()
else
  # The labels pass and hexlink-image read the same inputs.
  target=$build/tree/hexlink_${program}_fuzz_target
  fast=$build/tree/hexlink_${program}_fuzz_target_fast
  cov=$build/tree/hexlink_${program}_fuzz_target_cov
  queue=$out/queue-$program prefix=$program-
  run=$out/runs/$(date +%Y%m%d-%H%M%S)-$program
  dicts=(-x "$here/dict.txt" -x "$here/dict-labels.txt")
  # A recipe may make a listing of six mebibytes, which the sanitized pass,
  # its model and the direct call all read.
  timeout_ms=5000
  # hexlink-image runs after the labels pass and hexlink's model, on the same
  # listing.
  if [ "$program" = image ]; then timeout_ms=10000; fi
  # The seeds have been run once each just above: the sanitized main instance
  # need not calibrate them again before it fuzzes (a grown queue of
  # thousands took it a quarter of an hour).
  calibration=(AFL_NO_STARTUP_CALIBRATION=1)
  # The unsanitized instances run under a memory limit, as a user's ulimit
  # would set it: a listing at or past hexlink's limits must still be
  # reported, never end the pass for want of memory. (The sanitized main
  # instance cannot: its shadow memory alone needs terabytes.)
  fast_memory=512
fi
echo "== $program"
mkdir -p "$run/seeds" "$run/rejected" "$out/findings" "$queue"

# Seeds: the corpus, the golden cases, and what earlier runs found. Each is run
# once against the model first: a seed that disagrees is a finding already.
if [ "$program" = lsp ]; then
  cp "$here"/corpus-lsp/* "$run/seeds/" 2>/dev/null || true
elif [ "$program" = hexlink ]; then
  cp "$here"/corpus/* "$run/seeds/" 2>/dev/null || true
  for case in "$root"/tests/golden/*/; do
    labels=$case/labels stdin=$case/stdin
    [ -f "$labels" ] || labels=/dev/null
    [ -f "$stdin" ] || stdin=/dev/null
    { cat "$labels"; printf '\0'; cat "$stdin"; } >"$run/seeds/golden-$(basename "$case")"
  done
else
  # A golden case's first labels file (when it names one), a NUL, its listing.
  cp "$here"/corpus-$program/* "$run/seeds/" 2>/dev/null || true
  for case in "$root"/tests/golden-labels/*/; do
    stdin=$case/stdin labels=/dev/null
    [ -f "$stdin" ] || stdin=/dev/null
    if [ -f "$case/args" ]; then
      first=$(grep -v '^-' "$case/args" | head -1 || true)
      [ -n "$first" ] && [ -f "$case/$first" ] && labels=$case/$first
    fi
    if [ "$labels" = /dev/null ]; then
      cat "$stdin" >"$run/seeds/golden-$(basename "$case")"
    else
      { cat "$labels"; printf '\0'; cat "$stdin"; } >"$run/seeds/golden-$(basename "$case")"
    fi
  done
fi
cp "$queue"/* "$run/seeds/" 2>/dev/null || true

check_dir=$run/check
mkdir -p "$check_dir"
disagree=0
for seed in "$run"/seeds/*; do
  if ! (cd "$check_dir" && "$target" "$seed" >/dev/null 2>"$run/rejected/$(basename "$seed").txt") 2>/dev/null; then
    mv "$seed" "$run/rejected/"
    disagree=$((disagree + 1))
  else
    rm -f "$run/rejected/$(basename "$seed").txt"
  fi
done
nseeds=$(find "$run/seeds" -type f | wc -l)
echo "== $nseeds seeds agree with the model, $disagree disagree"
if [ "$disagree" -gt 0 ]; then
  for f in "$run"/rejected/*.txt; do
    echo "-- seed $(basename "${f%.txt}"):"
    head -12 "$f"
    cp "$run/rejected/$(basename "${f%.txt}")" "$out/findings/${prefix}seed-$(basename "${f%.txt}")"
  done
fi
if [ "$nseeds" -eq 0 ]; then
  printf '\0' >"$run/seeds/empty"
fi

# Fuzz: one main instance and JOBS - 1 secondaries, each in a working directory
# of its own, since every execution writes its labels file into it.
echo "== fuzzing for ${seconds}s with $jobs instance(s)"
pids=()
for i in $(seq 1 "$jobs"); do
  if [ "$i" -eq 1 ]; then
    role=(-M main) name=main bin=$target memory=none
  else
    role=(-S "s$i") name=s$i bin=$fast memory=$fast_memory
  fi
  mkdir -p "$run/work/$name"
  (cd "$run/work/$name" &&
    exec env "${calibration[@]}" afl-fuzz -i "$run/seeds" -o "$run/sync" "${role[@]}" "${dicts[@]}" -t "$timeout_ms" -m "$memory" \
      -V "$seconds" -- "$bin" @@ >"$run/$name.log" 2>&1 </dev/null) &
  pids+=($!)
done
failed=0
for p in "${pids[@]}"; do wait "$p" || failed=1; done
if [ "$failed" -ne 0 ]; then
  echo "== a fuzzer instance failed:" >&2
  for log in "$run"/*.log; do tail -15 "$log" >&2; done
  exit 1
fi

# Summary of each instance, then of the whole run.
stat() { sed -n "s/^$2 *: *//p" "$1" | head -1; }
execs=0 crashes=0 hangs=0
for s in "$run"/sync/*/fuzzer_stats; do
  n=$(basename "$(dirname "$s")")
  e=$(stat "$s" execs_done) c=$(stat "$s" saved_crashes) h=$(stat "$s" saved_hangs)
  printf '   %-5s %9s execs %7s/s  edges %4s of %4s  corpus %5s  crashes %s  hangs %s\n' \
    "$n" "$e" "$(stat "$s" execs_per_sec)" "$(stat "$s" edges_found)" "$(stat "$s" total_edges)" \
    "$(stat "$s" corpus_count)" "$c" "$h"
  execs=$((execs + e)) crashes=$((crashes + c)) hangs=$((hangs + h))
done

# The grown corpora, together: the edges they reach (counted on the fast
# target, one map for all), and a replay of each on the sanitized target.
mkdir -p "$run/all-queues"
for q in "$run"/sync/*/queue; do
  inst=$(basename "$(dirname "$q")")
  for f in "$q"/id:*; do
    [ -f "$f" ] && cp "$f" "$run/all-queues/$inst-$(basename "$f" | cut -c1-9)"
  done
done
(cd "$check_dir" && afl-showmap -q -C -i "$run/all-queues" -o "$run/union.map" -t 5000 -m none \
  -- "$fast" @@ >/dev/null 2>&1) || true
covered=$(wc -l <"$run/union.map" 2>/dev/null || echo '?')
instrumented=$(cd "$check_dir" && AFL_DEBUG=1 "$fast" /dev/null 2>&1 |
  sed -n 's/.*__afl_final_loc = \([0-9]*\).*/\1/p' | head -1)
[ -n "$instrumented" ] || instrumented=$(stat "$(ls "$run"/sync/*/fuzzer_stats | tail -1)" total_edges)
nqueue=$(find "$run/all-queues" -type f | wc -l)
swept=0
if [ "$jobs" -gt 1 ]; then
  for f in "$run"/all-queues/s*; do
    [ -f "$f" ] || continue
    swept=$((swept + 1))
    if ! (cd "$check_dir" && timeout 60 "$target" "$f" >/dev/null 2>"$f.txt") 2>/dev/null; then
      cp "$f" "$run/sync/main/crashes/id:sweep-$(basename "$f")" 2>/dev/null ||
        { mkdir -p "$run/sync/main/crashes" && cp "$f" "$run/sync/main/crashes/id:sweep-$(basename "$f")"; }
      crashes=$((crashes + 1))
    fi
    rm -f "$f.txt"
  done
fi
echo "== total: $execs executions; corpus of $nqueue inputs reaching $covered of $instrumented edges;" \
  "$swept replayed under the address sanitizer"

# Line coverage that the seeds and the grown corpus reach together, in the
# sources a normal run uses (they also hold routines it never calls).
if command -v llvm-profdata-14 >/dev/null && command -v llvm-cov-14 >/dev/null; then
  mkdir -p "$run/cov"
  for f in "$run"/seeds/* "$run"/all-queues/*; do
    (cd "$check_dir" && LLVM_PROFILE_FILE="$run/cov/run-%m.profraw" timeout 60 "$cov" "$f" \
      >/dev/null 2>&1) 2>/dev/null || true
  done
  sources=(programs/entry.cpp resolve/pipeline.cpp resolve/labels_file.cpp resolve/emit_output.cpp
    resolve/line_measurement.cpp resolve/label_table.cpp resolve/reference_lookahead.cpp
    platform/segments.cpp platform/system.cpp io/stream.cpp
    io/buffered_file.cpp io/lines.cpp io/hex_output.cpp text/hex_parsing.cpp text/slice.cpp
    text/scanners.cpp text/words.cpp text/metadata.cpp memory/arena.cpp memory/table.cpp)
  if [ "$program" = lsp ]; then
    sources=(lsp/framing.cpp lsp/server.cpp lsp/analysis.cpp lsp/features.cpp lsp/line_words.cpp
      lsp/text_positions.cpp lsp/project.cpp)
  elif [ "$program" = image ]; then
    # Only what hexlink-image and hexlink-labels run: hexlink itself is its
    # model here.
    sources=(programs/image_entry.cpp toolchain/layout.cpp toolchain/image.cpp toolchain/map_file.cpp
      toolchain/listing_file.cpp toolchain/input_file.cpp toolchain/output_file.cpp
      toolchain/diagnostics.cpp programs/labels_entry.cpp toolchain/labels_pass.cpp
      text/hex_parsing.cpp text/scanners.cpp text/words.cpp text/metadata.cpp platform/system.cpp)
  elif [ "$program" = labels ]; then
    sources=(programs/labels_entry.cpp toolchain/layout.cpp toolchain/labels_pass.cpp toolchain/input_file.cpp toolchain/output_file.cpp toolchain/diagnostics.cpp "${sources[@]}")
  fi
  if llvm-profdata-14 merge -sparse "$run"/cov/*.profraw -o "$run/cov/all.profdata" 2>/dev/null; then
    echo "== line coverage of the seeds and the corpus (llvm-cov; functions and lines):"
    llvm-cov-14 report "$cov" -instr-profile="$run/cov/all.profdata" "${sources[@]/#/$root/}" |
      awk 'NR > 2 && NF >= 13 { printf "   %-30s functions %6s  lines %6s\n", $1, $7, $10 }' |
      sed "s|$root/||"
    # The lines of the routines that ran at least once: what is left there is
    # what the corpus missed on the paths it takes.
    llvm-cov-14 report -show-functions "$cov" -instr-profile="$run/cov/all.profdata" \
      "${sources[@]/#/$root/}" 2>/dev/null |
      awk '$1 !~ /^(Name|-|File|TOTAL)/ && NF >= 10 && $2 != $3 { lines += $5; missed += $6 }
           END { printf "   lines of the routines that ran: %d of %d covered\n", lines - missed, lines }'
  fi
fi

# Keep the grown corpus (one copy of each content) for the next run.
for f in "$run"/all-queues/*; do
  sum=$(sha1sum "$f" | cut -c1-16)
  [ -f "$queue/$sum" ] || cp "$f" "$queue/$sum"
done

# Findings: each crash and hang is kept and replayed once on the sanitized
# target for its report. A hang that the replay finishes was only slow.
for kind in crashes hangs; do
  for f in "$run"/sync/*/"$kind"/id:*; do
    [ -f "$f" ] || continue
    inst=$(basename "$(dirname "$(dirname "$f")")")
    keep=$out/findings/$prefix$(basename "$run")-$inst-$kind-$(basename "$f" | cut -c1-24 | tr ':,' '__')
    cp "$f" "$keep"
    echo "-- $kind: $keep"
    if (cd "$check_dir" && timeout 60 "$target" "$keep" >/dev/null 2>"$keep.txt") 2>/dev/null; then
      echo "   (the replay agrees with the model: slow, or a flaky finding)"
    fi
    head -12 "$keep.txt" | sed 's/^/   /'
  done
done
echo "== findings: $crashes crash(es), $hangs hang(s), $disagree disagreeing seed(s); kept in $out/findings"
if [ "$crashes" -gt 0 ] || [ "$disagree" -gt 0 ]; then failed_programs+=("$program"); fi
}

failed_programs=()
for program_name in $programs; do campaign "$program_name"; done
if [ ${#failed_programs[@]} -gt 0 ]; then
  echo "== findings in: ${failed_programs[*]}"
  exit 1
fi
exit 0
}
