#!/usr/bin/env bash
# Benchmarks of whole conversions: what one costs and how it grows.
#
# Builds hexlink and the benchmark tools (release), generates the workloads,
# and for each one reports hexlink's wall time beside the floor program's
# (the same system calls and nothing else), measured in pairs: each timed run
# of hexlink follows or precedes one of the floor, the order alternating, and
# the ratio is the median of the pairs' ratios. With BASELINE, a second
# hexlink binary (one built before a change) joins every pair, and the output
# of both is checked to be the same, byte for byte, by checksum. Also: user
# and system time, peak memory, the numbers of read and write system calls,
# and where the time goes (perf with call graphs, or callgrind when perf is
# missing). Then it runs the micro-benchmarks, and peers.sh (hexlink against
# hex2 and NASM). Only figures are printed; nothing here passes or fails on a
# time.
#
# Environment:
#   BUILD_DIR   build directory                    [/tmp/hexlink-bench/build]
#   WORK        workloads and results              [/tmp/hexlink-bench/work]
#   RUNS        timed pairs per workload (median)  [5]
#   BASELINE    another hexlink binary to measure in the same pairs [none]
#   ONLY        space-separated workload names to run (a b c l1000 ...) [all]
#   PROFILE=0   skip the profiles;  MICRO=0  skip the micro-benchmarks
#   PROFILER    perf or callgrind, instead of the first that works
#   PEERS=0     skip the peers (peers.sh: the two-pass image against hex2,
#               NASM and wc, in $WORK/peers; IMAGE_BIN as there)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-/tmp/hexlink-bench/build}
PROFILE_DIR=${BUILD_DIR}-profile
WORK=${WORK:-/tmp/hexlink-bench/work}
RUNS=${RUNS:-5}
ONLY=${ONLY:-}
BASELINE=${BASELINE:-}
PROFILE=${PROFILE:-1}
MICRO=${MICRO:-1}
PEERS=${PEERS:-1}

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
# hexlink::run), loading the labels, reading the listing, the label lookups of
# emission (the index and the reference lookahead), line measurement (the cut
# of the lines the exact writer takes), writing the output (the write system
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
          # normal_run is reached by a tail call, so run itself may be
          # missing from the chain.
          if (!(("hexlink::run" in seen) || ("hexlink::normal_run" in seen) || ("hexlink::convert" in seen))) c["startup"]++
          else if (("hexlink::load_labels" in seen) || leaf ~ /^hexlink::(insert_slice_or_abort|read_line_buffered)$/) c["load"]++
          # The read system call is inline in the read loop, which slurp
          # reaches by a tail call, so a sample in the call shows neither.
          else if (("hexlink::slurp" in seen) || ("hexlink::(anonymous namespace)::read_buffered" in seen) || ("read" in seen) || ("__GI___libc_read" in seen) || ("__libc_read" in seen)) c["slurp"]++
          else if (("__GI___libc_write" in seen) || ("__libc_write" in seen) || ("write" in seen) || ("hexlink::sys::write" in seen)) c["writes"]++
          else if (("hexlink::num_bytes" in seen) || ("hexlink::cut_line" in seen)) c["measure"]++
          else if (("hexlink::get_slice" in seen) || ("hexlink::label_table::find" in seen) || ("hexlink::label_table::seen_value" in seen) || ("hexlink::label_table::probe" in seen) || ("hexlink::label_table::prefetch_entry" in seen) || ("hexlink::label_table::hash" in seen) || ("hexlink::reference_lookahead::hash" in seen) || ("hexlink::reference_lookahead::take_next" in seen) || ("hexlink::reference_lookahead::word_start" in seen) || leaf ~ /^(hexlink::(lookup|segment_bytes|slice_equal|hash_label_name)|__memcmp.*|memcmp@plt)$/) c["search"]++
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
      # The listing is sorted by inclusive cost, and a function appears once
      # for its own file and once for each header whose code it inlined:
      # its first line is its whole cost.
      awk '
        /PROGRAM TOTALS/ { gsub(/,/, "", $1); total = $1 + 0 }
        function share(v) { return total > 0 ? 100 * v / total : 0 }
        function first(f) { if (f in seen) return 0; seen[f] = 1; return v }
        { gsub(/,/, "", $1); v = $1 + 0 }
        /hexlink::run\(/         { run += first("run") }
        /hexlink::load_labels\(/ { load += first("load") }
        /hexlink::slurp\(/       { slurp += first("slurp") }
        /hexlink::emit_output\(/ { emit += first("emit") }
        /hexlink::get_slice\(/   { search += first("get_slice") }
        /hexlink::label_table::find\(/ { search += first("find") }
        /hexlink::label_table::seen_value\(/ { search += first("seen_value") }
        /hexlink::label_table::hash\(/ { search += first("hash") }
        /hexlink::reference_lookahead::hash\(/ { search += first("lookahead") }
        /hexlink::num_bytes\(/   { measure += first("num_bytes") }
        /hexlink::cut_line\(/    { measure += first("cut_line") }
        /hexlink::sys::write\(/  { w += first("write") }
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

# The median of the numbers on standard input, one a line.
median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# A field of every line of a file of measure lines, one a line.
column() { awk -v k="$2" '{ for (i = 1; i <= NF; i++) { split($i, kv, "="); if (kv[1] == k) print kv[2] } }' "$1"; }
ms() { awk -v v="$1" 'BEGIN { printf "%.1f", v * 1000 }'; }
# The median over the pairs of the ratio of two programs' wall times.
pair_ratio() { paste -d' ' <(column "$1" wall) <(column "$2" wall) | awk '$2 > 0 { print $1 / $2 }' | median; }
# One timed run of a program on the workload, as a measure line.
timed() {
  local dir=$1 out=$2
  shift 2
  "$measure" --runs 1 --warmup 0 --cwd "$dir" --stdin "$dir/listing" --stdout "$out" -- "$@"
}

results=$WORK/results.txt
checksums=$WORK/checksums.txt
: >"$results"
: >"$checksums"
: >"$WORK/details.txt"
if [ -n "$BASELINE" ]; then
  BASELINE=$(cd "$(dirname "$BASELINE")" && pwd)/$(basename "$BASELINE")
  echo "baseline: $BASELINE" | tee -a "$results"
  printf '%-7s %7s %6s %7s %9s %9s %6s %9s %6s %9s %9s %8s %8s %8s %9s  %s\n' \
    workload listing labels refs floor_ms before_ms ratio wall_ms ratio user_ms sys_ms rss_kib \
    reads writes floor4k_ms "dominant cost" | tee -a "$results"
else
  printf '%-7s %7s %6s %7s %9s %9s %6s %9s %9s %8s %8s %8s %9s  %s\n' \
    workload listing labels refs floor_ms wall_ms ratio user_ms sys_ms rss_kib reads writes \
    floor4k_ms "dominant cost" | tee -a "$results"
fi

declare -A breakdown wall_of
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
  sum=$(sha256sum <"$dir/output" | cut -d' ' -f1)
  if [ -n "$BASELINE" ]; then
    (cd "$dir" && "$BASELINE" <listing >baseline.out 2>"$dir/baseline.err") ||
      echo "$name: the baseline failed" >&2
    base_sum=$(sha256sum <"$dir/baseline.out" | cut -d' ' -f1)
    same=identical
    [ "$sum" = "$base_sum" ] || same=DIFFERENT
    echo "$name $out_bytes bytes  before $base_sum  after $sum  $same" | tee -a "$checksums" >&2
  else
    echo "$name $out_bytes bytes  $sum" >>"$checksums"
  fi

  # Paired runs: the floor, hexlink and the baseline one after another, the
  # order reversed every other time, after one untimed round.
  : >"$dir/m.floor"
  : >"$dir/m.hexlink"
  : >"$dir/m.baseline"
  for ((i = 0; i <= RUNS; i++)); do
    order="floor hexlink"
    [ -n "$BASELINE" ] && order="floor hexlink baseline"
    [ $((i % 2)) = 1 ] && order=$(tr ' ' '\n' <<<"$order" | tac | tr '\n' ' ')
    for p in $order; do
      case $p in
        floor) m=$(timed "$dir" "$dir/floor.out" "$floor" "$out_bytes") ;;
        hexlink) m=$(timed "$dir" "$dir/output" "$hexlink") ;;
        baseline) m=$(timed "$dir" "$dir/baseline.out" "$BASELINE") ;;
      esac
      [ "$i" = 0 ] || echo "$m" >>"$dir/m.$p"
    done
  done
  # The same floor with reads and writes of 4096 bytes: what the 8-byte
  # buffers cost.
  f4=$("$measure" --runs "$RUNS" --warmup 1 --cwd "$dir" --stdin "$dir/listing" \
    --stdout "$dir/floor.out" -- "$floor" "$out_bytes" 4096)
  h_wall=$(column "$dir/m.hexlink" wall | median)
  f_wall=$(column "$dir/m.floor" wall | median)
  wall_of[$name]=$h_wall
  ratio=$(pair_ratio "$dir/m.hexlink" "$dir/m.floor")
  rss=$(column "$dir/m.hexlink" maxrss_kib | sort -n | tail -1)
  read -r reads writes < <(syscalls "$dir" "$dir/output" \
    "$(column "$dir/m.hexlink" reads | tail -1) $(column "$dir/m.hexlink" writes | tail -1)" "$hexlink")
  read -r freads fwrites < <(syscalls "$dir" "$dir/floor.out" \
    "$(column "$dir/m.floor" reads | tail -1) $(column "$dir/m.floor" writes | tail -1)" "$floor" "$out_bytes")
  [ "$reads $writes" = "$freads $fwrites" ] ||
    echo "$name: hexlink made $reads reads and $writes writes, the floor $freads and $fwrites" >&2

  prof=$(profile "$dir" "$elapsed")
  breakdown[$name]=$prof
  common=("$name" "$(stat_of "$dir" listing_bytes)" "$labels" "$(stat_of "$dir" references)"
    "$(ms "$f_wall")")
  tail_fields=("$(ms "$(column "$dir/m.hexlink" user | median)")"
    "$(ms "$(column "$dir/m.hexlink" sys | median)")" "$rss" "$reads" "$writes"
    "$(ms "$(field "$f4" wall)")" "$(dominant "$prof")")
  if [ -n "$BASELINE" ]; then
    printf '%-7s %7s %6s %7s %9s %9s %6.2f %9s %6.2f %9s %9s %8s %8s %8s %9s  %s\n' \
      "${common[@]}" "$(ms "$(column "$dir/m.baseline" wall | median)")" \
      "$(pair_ratio "$dir/m.baseline" "$dir/m.floor")" "$(ms "$h_wall")" "$ratio" \
      "${tail_fields[@]}" | tee -a "$results"
  else
    printf '%-7s %7s %6s %7s %9s %9s %6.2f %9s %9s %8s %8s %8s %9s  %s\n' \
      "${common[@]}" "$(ms "$h_wall")" "$ratio" "${tail_fields[@]}" | tee -a "$results"
  fi
  {
    echo "$name stats: $(tr '\n' ' ' <"$dir/stats")"
    sed "s/^/$name hexlink: /" "$dir/m.hexlink"
    sed "s/^/$name floor:   /" "$dir/m.floor"
    [ -z "$BASELINE" ] || sed "s/^/$name before:  /" "$dir/m.baseline"
    echo "$name floor4k: $f4"
  } >>"$WORK/details.txt"
done

if [ -n "${wall_of[l1000]:-}" ] && [ -n "${wall_of[l32768]:-}" ]; then
  awk -v a="${wall_of[l32768]}" -v b="${wall_of[l1000]}" \
    'BEGIN { printf "\nl32768 / l1000 (median wall): %.2f\n", a / b }' | tee -a "$results"
fi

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
echo "results in $results; checksums in $checksums; per-run details in $WORK/details.txt" >&2

if [ "$PEERS" != 0 ]; then
  echo | tee -a "$results"
  echo "peers (bench/peers.sh)" | tee -a "$results"
  BUILD_DIR=$BUILD_DIR WORK=$WORK/peers RUNS=$RUNS ONLY=$ONLY bash "$repo/bench/peers.sh" |
    tee -a "$results"
fi
