#!/usr/bin/env bash
# Benchmark of hexlink-labels: how long the pass takes on the bench's
# workloads, against `wc -w` on the same listing (one pass over the same
# bytes that does next to nothing with them).
#
# Builds hexlink-labels and the benchmark tools (release), generates the
# workloads with run.sh's options, checks that the pass gives every label the
# address the generator laid it out at, and prints median wall times of the
# pass and of `wc -w` (in the environment's locale and in the C locale), and
# their ratio. With PROFILE=1 it also shows where the pass's time goes (perf):
# the share of hexlink's own word, metadata and measurement code that the pass
# runs, and the pass's own. Only figures are printed; nothing passes or fails
# on a time.
#
# Environment:
#   BUILD_DIR   build directory                    [/tmp/hexlink-bench/build]
#   WORK        workloads and results              [/tmp/hexlink-bench/labels]
#   RUNS        timed runs per program (median)    [11]
#   ONLY        workload names to run (a b c)      [c]
#   PROFILE=1   add the profile of the pass
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-/tmp/hexlink-bench/build}
WORK=${WORK:-/tmp/hexlink-bench/labels}
RUNS=${RUNS:-11}
ONLY=${ONLY:-c}
PROFILE=${PROFILE:-0}

echo "building in $BUILD_DIR" >&2
cmake -S "$repo" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHEXLINK_BENCH=ON \
  -DHEXLINK_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" --target hexlink-labels hexlink_generate hexlink_measure >&2
pass=$BUILD_DIR/hexlink-labels
generate=$BUILD_DIR/bench/hexlink_generate
measure=$BUILD_DIR/bench/hexlink_measure
mkdir -p "$WORK"

# The workloads of run.sh, by name.
declare -A options=(
  [a]="64K 100"
  [b]="1M 2000"
  [c]="5M 32768 --refs 200000 --name-words 2 --comment-lines 0.02 --trailing-comments 0.03"
)

# "name address" lines with the addresses in decimal.
numeric() { while read -r n a; do printf '%s %d\n' "$n" "$a"; done; }

wall_ms() { sed -n 's/.* wall=\([0-9.]*\) .*/\1/p' | awk '{ printf "%.1f", $1 * 1000 }'; }

printf '%-8s %8s %6s %7s %9s %9s %11s %6s\n' workload listing labels refs labels_ms wc_w_ms \
  wc_w_C_ms ratio
for name in $ONLY; do
  [ -n "${options[$name]:-}" ] || { echo "no workload '$name' (a, b, c)" >&2; exit 2; }
  dir=$WORK/$name
  rm -rf "$dir"
  read -r size labels opts <<<"${options[$name]}"
  # shellcheck disable=SC2086
  "$generate" --out "$dir" --size "$size" --labels "$labels" $opts >/dev/null

  # The generator lays every label out as hexlink does: the pass must give
  # each the same address (the generator writes them without leading zeros).
  "$pass" <"$dir/listing" >"$dir/pass.labels"
  if ! cmp -s <(numeric <"$dir/labels") <(numeric <"$dir/pass.labels"); then
    echo "$name: the pass's labels differ from the generator's" >&2
    exit 1
  fi

  t_pass=$("$measure" --runs "$RUNS" --warmup 2 --stdin "$dir/listing" --stdout "$dir/out" -- \
    "$pass" | wall_ms)
  t_wc=$("$measure" --runs "$RUNS" --warmup 2 --stdin "$dir/listing" --stdout "$dir/out" -- \
    "$(command -v wc)" -w | wall_ms)
  t_wc_c=$(LC_ALL=C "$measure" --runs "$RUNS" --warmup 2 --stdin "$dir/listing" \
    --stdout "$dir/out" -- "$(command -v wc)" -w | wall_ms)
  refs=$(awk '$1 == "references" { print $2 }' "$dir/stats")
  printf '%-8s %8s %6s %7s %9s %9s %11s %6.2f\n' "$name" "$(stat -c %s "$dir/listing")" \
    "$labels" "$refs" "$t_pass" "$t_wc" "$t_wc_c" "$(awk -v p="$t_pass" -v w="$t_wc" 'BEGIN { print p / w }')"

  if [ "$PROFILE" = 1 ] && command -v perf >/dev/null; then
    perf record -q -F 20000 -o "$dir/perf.data" -- sh -c \
      'i=0; while [ $i -lt 10 ]; do "$1" <"$2" >/dev/null || exit 1; i=$((i+1)); done' \
      sh "$pass" "$dir/listing" 2>/dev/null
    # hexlink's shared code: the word readers, scanners, slices, metadata and
    # line measurement (text/, resolve/line_measurement.cpp).
    perf report -i "$dir/perf.data" --no-children --stdio --sort symbol 2>/dev/null |
      awk '/^ +[0-9.]+%/ {
             share = $1 + 0; sym = $0
             if (sym ~ /\[k\]/) kernel += share
             else if (sym ~ /hexlink::(next_token_from_slice|has_metadata|slice_empty|slice_equal|skip_chars|next_word|num_bytes|compute_width|is_label|is_hex_int|parse_hex)/) shared += share
             else if (sym ~ /__mem(cmp|chr|move|set)/) libc += share
             else own += share
           }
           END { printf "  %s: hexlink'\''s shared word code %.0f%%, the pass'\''s own %.0f%%, libc %.0f%%, kernel %.0f%%\n", "'"$name"'", shared, own, libc, kernel }'
  fi
done
