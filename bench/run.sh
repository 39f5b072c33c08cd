#!/usr/bin/env bash
# Benchmarks of whole conversions: what one costs and how it grows.
#
# Builds hexlink and the benchmark tools (release), generates the workloads,
# and for each one reports wall, user and system time, peak memory, the
# numbers of read and write system calls, hexlink's time as a multiple of the
# floor program's (the same system calls and nothing else, measured in the
# same run) and where the time goes (perf with call graphs, or callgrind when
# perf is missing). Finally it runs the micro-benchmarks. Only figures are
# printed; nothing here passes or fails on a time.
#
# Environment:
#   BUILD_DIR   build directory                    [/tmp/hexlink-bench/build]
#   WORK        workloads and results              [/tmp/hexlink-bench/work]
#   RUNS        timed runs per program (median)    [5; 3 for runs over 5 s]
#   ONLY        space-separated workload names to run (a b c l1000 ...) [all]
#   PROFILE=0   skip the profiles;  MICRO=0  skip the micro-benchmarks
#   PROFILER    perf or callgrind, instead of the first that works
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-/tmp/hexlink-bench/build}
PROFILE_DIR=${BUILD_DIR}-profile
WORK=${WORK:-/tmp/hexlink-bench/work}
RUNS=${RUNS:-5}
ONLY=${ONLY:-}
PROFILE=${PROFILE:-1}
MICRO=${MICRO:-1}

# ---- tools: install what is missing when we can, otherwise do without ----
missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v g++ >/dev/null || missing+=(g++)
command -v ninja >/dev/null || missing+=(ninja-build)
command -v strace >/dev/null || missing+=(strace)
[ "$MICRO" = 0 ] || [ -f /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev)
if [ "$PROFILE" != 0 ] && ! command -v perf >/dev/null && ! command -v valgrind >/dev/null; then
  missing+=(valgrind)
fi
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "installing: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >&2 || true
    for p in "${missing[@]}"; do
      apt-get install -y -qq --no-install-recommends "$p" >&2 || echo "could not install $p" >&2
    done
  else
    echo "missing (not installed, not root or no apt-get): ${missing[*]}" >&2
  fi
fi
for t in cmake g++ ninja; do
  command -v "$t" >/dev/null || { echo "run.sh: $t is needed" >&2; exit 1; }
done

profiler=${PROFILER:-none}
if [ "$PROFILE" != 0 ] && [ -z "${PROFILER:-}" ]; then
  if command -v perf >/dev/null && perf record -q -o /dev/null -- true >/dev/null 2>&1; then
    profiler=perf
  elif command -v valgrind >/dev/null; then
    profiler=callgrind
  fi
fi

# ---- build ----
echo "building in $BUILD_DIR" >&2
cmake -S "$repo" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHEXLINK_BENCH=ON \
  -DHEXLINK_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" --target hexlink hexlink_generate hexlink_floor hexlink_measure >&2
micro_built=0
if [ "$MICRO" != 0 ] && cmake --build "$BUILD_DIR" --target hexlink_micro >&2 2>/dev/null; then
  micro_built=1
fi
if [ "$profiler" != none ]; then
  # The same release build with frame pointers, so that a profile can tell
  # which phase each sample belongs to. Used for the profiles only.
  cmake -S "$repo" -B "$PROFILE_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHEXLINK_BENCH=OFF \
    -DHEXLINK_TESTS=OFF -DCMAKE_CXX_FLAGS="-g -fno-omit-frame-pointer -mno-omit-leaf-frame-pointer" \
    >/dev/null
  cmake --build "$PROFILE_DIR" --target hexlink >&2
fi

hexlink=$BUILD_DIR/hexlink
generate=$BUILD_DIR/bench/hexlink_generate
floor=$BUILD_DIR/bench/hexlink_floor
measure=$BUILD_DIR/bench/hexlink_measure
mkdir -p "$WORK"

# ---- the workloads: name, listing size, labels, generator options ----
# c is reference-dense: about 200,000 references in 5 MiB need short names,
# few comments and some lines with two references. l* keep the listing size
# and the number of references and vary only the number of labels.
workloads=(
  "a 64K 100"
  "b 1M 2000"
  "c 5M 32768 --refs 200000 --name-words 2 --comment-lines 0.02 --trailing-comments 0.03"
  "l1000 2M 1000 --refs 20000"
  "l4000 2M 4000 --refs 20000"
  "l16000 2M 16000 --refs 20000"
  "l32768 2M 32768 --refs 20000"
)

stat_of() { awk -v k="$2" '$1 == k { print $2 }' "$1/stats"; }
field() { tr ' ' '\n' <<<"$1" | awk -F= -v k="$2" '$1 == k { print $2 }'; }

# Calls to read and write counted by strace; the measuring driver's own counts
# when strace is missing.
syscalls() {
  local dir=$1 out=$2 fallback=$3
  shift 3
  if command -v strace >/dev/null; then
    (cd "$dir" && strace -f -c -e trace=read,write -o "$dir/strace.txt" "$@" <listing >"$out")
    awk '$NF == "read" { r = $4 } $NF == "write" { w = $4 } END { print r + 0, w + 0 }' \
      "$dir/strace.txt"
  else
    echo "$fallback"
  fi
}

# Where the time goes, as shares of all samples: start-up (everything outside
# hexlink::run), loading the labels, reading the listing, the label-table
# search of emission, line measurement, writing the output (the write system
# calls) and the rest of emission (scanning words, formatting hex).
profile() {
  local dir=$1
  case $profiler in
    perf)
      # Short runs are repeated until about a second of samples is taken;
      # the report keeps the samples of hexlink alone.
      local reps
      reps=$(awk -v e="$2" 'BEGIN { r = int(1 / (e > 0.001 ? e : 0.001)) + 1; print (r > 50 ? 50 : r) }')
      (cd "$dir" && perf record -q -F 4000 --call-graph fp -o "$dir/perf.data" -- \
        sh -c 'i=0; while [ $i -lt "$1" ]; do "$2" <listing >profile.out || exit 1; i=$((i+1)); done' \
        sh "$reps" "$PROFILE_DIR/hexlink" 2>/dev/null) || return 0
      # Each sample goes to the phase its call chain shows. A sample taken
      # in a function's first instructions lacks its caller's frame, so the
      # search is also known by its leaf functions.
      perf script -i "$dir/perf.data" --comm hexlink -F ip,sym 2>/dev/null | awk '
        function classify() {
          if (n == 0) return
          total++
          if (!("hexlink::run" in seen)) c["startup"]++
          else if (("hexlink::load_labels" in seen) || leaf ~ /^hexlink::(insert_slice_or_abort|read_line_buffered)$/) c["load"]++
          else if ("hexlink::slurp" in seen) c["slurp"]++
          else if (("__GI___libc_write" in seen) || ("__libc_write" in seen) || ("write" in seen)) c["writes"]++
          else if ("hexlink::num_bytes" in seen) c["measure"]++
          else if (("hexlink::get_slice" in seen) || leaf ~ /^(hexlink::(lookup|segment_bytes|slice_equal)|__memcmp.*|memcmp@plt)$/) c["search"]++
          else c["other"]++
          n = 0; delete seen
        }
        NF == 0 { classify(); next }
        { sym = $0; sub(/^[ \t]*[0-9a-f]+ /, "", sym); sub(/\+0x[0-9a-f]+$/, "", sym)
          if (n == 0) leaf = sym
          seen[sym] = 1; n++ }
        END {
          classify()
          if (total == 0) exit
          printf "startup=%.1f load=%.1f slurp=%.1f search=%.1f measure=%.1f writes=%.1f other=%.1f\n",
            100 * c["startup"] / total, 100 * c["load"] / total, 100 * c["slurp"] / total,
            100 * c["search"] / total, 100 * c["measure"] / total, 100 * c["writes"] / total,
            100 * c["other"] / total
        }'
      ;;
    callgrind)
      # Instructions rather than time, and no system time: the breakdown
      # shows only what hexlink itself executes.
      (cd "$dir" && valgrind -q --tool=callgrind --callgrind-out-file="$dir/callgrind.out" \
        "$PROFILE_DIR/hexlink" <listing >"$dir/profile.out" 2>/dev/null) || return 0
      callgrind_annotate --inclusive=yes "$dir/callgrind.out" 2>/dev/null >"$dir/profile.txt" || return 0
      awk '
        /PROGRAM TOTALS/ { gsub(/,/, "", $1); total = $1 + 0 }
        function share(v) { return total > 0 ? 100 * v / total : 0 }
        { gsub(/,/, "", $1); v = $1 + 0 }
        /hexlink::run\(/         { run = v }
        /hexlink::load_labels\(/ { load = v }
        /hexlink::slurp\(/       { slurp = v }
        /hexlink::emit_output\(/ { emit = v }
        /hexlink::get_slice\(/   { search = v }
        /hexlink::num_bytes\(/   { measure = v }
        /hexlink::sys::write\(/  { w = v }
        END {
          other = emit - search - measure - w
          if (other < 0) other = 0
          printf "startup=%.1f load=%.1f slurp=%.1f search=%.1f measure=%.1f writes=%.1f other=%.1f\n",
            100 - share(run), share(load), share(slurp), share(search), share(measure), share(w), share(other)
        }' "$dir/profile.txt"
      ;;
    *) echo "" ;;
  esac
}

# The largest share of a profile line, named.
dominant() {
  local line=$1
  [ -n "$line" ] || { echo "(no profiler)"; return; }
  tr ' ' '\n' <<<"$line" | awk -F= '
    BEGIN {
      name["startup"] = "process start-up"
      name["load"] = "loading labels (duplicate search)"
      name["search"] = "label-table search"
      name["measure"] = "line measurement"
      name["other"] = "word scanning and hex output"
    }
    { v[$1] = $2 + 0 }
    END {
      # Reading and writing are the same cost, one system call per 8 bytes.
      v["io"] = v["slurp"] + v["writes"]
      name["io"] = "system calls, 8 bytes each"
      delete v["slurp"]
      delete v["writes"]
      for (k in v) if (v[k] > best) { best = v[k]; key = k }
      printf "%s %.0f%%", name[key], best
    }'
}

results=$WORK/results.txt
: >"$results"
: >"$WORK/details.txt"
printf '%-7s %7s %6s %7s %9s %9s %8s %8s %8s %8s %9s %6s %9s  %s\n' \
  workload listing labels refs wall_ms user_ms sys_ms rss_kib reads writes floor_ms ratio \
  floor4k_ms "dominant cost" | tee -a "$results"

declare -A breakdown
for w in "${workloads[@]}"; do
  read -r name size labels opts <<<"$w"
  if [ -n "$ONLY" ] && ! grep -qw -- "$name" <<<"$ONLY"; then continue; fi
  dir=$WORK/$name
  rm -rf "$dir"
  # shellcheck disable=SC2086
  "$generate" --out "$dir" --size "$size" --labels "$labels" $opts >/dev/null

  # One run to check the conversion and learn the output size.
  start=$(date +%s.%N)
  if ! (cd "$dir" && "$hexlink" <listing >output 2>"$dir/stderr"); then
    echo "$name: hexlink failed: $(head -c 300 "$dir/stderr")" | tee -a "$results"
    continue
  fi
  elapsed=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { print e - s }')
  out_bytes=$(stat -c %s "$dir/output")
  expected=$(stat_of "$dir" output_bytes)
  [ "$out_bytes" = "$expected" ] ||
    echo "$name: output is $out_bytes bytes, the generator expected $expected" >&2

  runs=$RUNS
  warmup=1
  if awk -v e="$elapsed" 'BEGIN { exit !(e > 5) }'; then
    runs=3
    warmup=0
  fi
  h=$("$measure" --runs "$runs" --warmup "$warmup" --cwd "$dir" --stdin "$dir/listing" \
    --stdout "$dir/output" -- "$hexlink")
  f=$("$measure" --runs "$runs" --warmup "$warmup" --cwd "$dir" --stdin "$dir/listing" \
    --stdout "$dir/floor.out" -- "$floor" "$out_bytes")
  # The same floor with reads and writes of 4096 bytes: what the 8-byte
  # buffers cost.
  f4=$("$measure" --runs "$runs" --warmup "$warmup" --cwd "$dir" --stdin "$dir/listing" \
    --stdout "$dir/floor.out" -- "$floor" "$out_bytes" 4096)
  read -r reads writes < <(syscalls "$dir" "$dir/output" "$(field "$h" reads) $(field "$h" writes)" \
    "$hexlink")
  read -r freads fwrites < <(syscalls "$dir" "$dir/floor.out" \
    "$(field "$f" reads) $(field "$f" writes)" "$floor" "$out_bytes")
  [ "$reads $writes" = "$freads $fwrites" ] ||
    echo "$name: hexlink made $reads reads and $writes writes, the floor $freads and $fwrites" >&2

  prof=$(profile "$dir" "$elapsed")
  breakdown[$name]=$prof
  printf '%-7s %7s %6s %7s %9.1f %9.1f %8.1f %8s %8s %8s %9.1f %6.1f %9.1f  %s\n' \
    "$name" "$(stat_of "$dir" listing_bytes)" "$labels" "$(stat_of "$dir" references)" \
    "$(awk -v v="$(field "$h" wall)" 'BEGIN { print v * 1000 }')" \
    "$(awk -v v="$(field "$h" user)" 'BEGIN { print v * 1000 }')" \
    "$(awk -v v="$(field "$h" sys)" 'BEGIN { print v * 1000 }')" \
    "$(field "$h" maxrss_kib)" "$reads" "$writes" \
    "$(awk -v v="$(field "$f" wall)" 'BEGIN { print v * 1000 }')" \
    "$(awk -v a="$(field "$h" wall)" -v b="$(field "$f" wall)" 'BEGIN { print (b > 0 ? a / b : 0) }')" \
    "$(awk -v v="$(field "$f4" wall)" 'BEGIN { print v * 1000 }')" \
    "$(dominant "$prof")" | tee -a "$results"
  {
    echo "$name stats: $(tr '\n' ' ' <"$dir/stats")"
    echo "$name hexlink: $h"
    echo "$name floor:   $f"
    echo "$name floor4k: $f4"
  } >>"$WORK/details.txt"
done

if [ "$profiler" != none ]; then
  echo | tee -a "$results"
  unit="% of samples"
  [ "$profiler" = callgrind ] && unit="% of instructions, no system time"
  echo "where the time goes ($profiler; $unit)" | tee -a "$results"
  printf '%-7s %8s %8s %8s %8s %8s %8s %8s\n' workload startup load slurp search measure writes \
    other | tee -a "$results"
  for w in "${workloads[@]}"; do
    read -r name _ <<<"$w"
    [ -n "${breakdown[$name]:-}" ] || continue
    tr ' ' '\n' <<<"${breakdown[$name]}" | awk -F= -v n="$name" '
      { v[$1] = $2 }
      END { printf "%-7s %8s %8s %8s %8s %8s %8s %8s\n", n, v["startup"], v["load"], v["slurp"],
              v["search"], v["measure"], v["writes"], v["other"] }' | tee -a "$results"
  done
fi

if [ "$micro_built" = 1 ]; then
  echo | tee -a "$results"
  "$BUILD_DIR/bench/hexlink_micro" --benchmark_min_time=0.2 2>/dev/null | tee -a "$results"
fi
echo "results in $results; per-run details in $WORK/details.txt" >&2
