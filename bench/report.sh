#!/usr/bin/env bash
# The failing path: hexlink-labels and hexlink-image on listings of many
# problems, where the cost is the report's. Generates the listings (below),
# runs each program on each, under the default limit of 50 errors and with
# --max-errors=0, through hexlink_measure (wall time, peak memory), and
# prints one line a run with the checksum of its standard error. With
# BASELINE_DIR, the programs of an earlier build there run too, and their
# standard error must be the same byte for byte (the script ends with
# status 1 when it is not). Only figures are printed; nothing passes or
# fails on a time.
#
# The listings:
#   warnings    40,000 lines 'lN: eb fe' (each a -Wdropped-words warning;
#               the 32769th label one error)
#   warnings80  the same, 80,000 lines
#   then-errors the 40,000, then 100 references to names defined nowhere
#   colons      6 MiB of ':' lines, an empty definition (an error) each
#   a-colons    6 MiB of 'a:' lines, all but the first a second definition
#   undefined   550,000 references, each to a name defined nowhere
#
# Then the failing path against the clean run: run.sh's workload c, and
# the same with N of its references spread evenly renamed to names defined
# nowhere (each name gets _1, _2, ... after it, so a label is near), N from
# TYPOS; hexlink-image on each in paired rounds (clean, then failing, the
# order reversed every other round), the median of the rounds' ratios, and
# both standard errors checked against BASELINE_DIR's.
#
# Environment:
#   BUILD_DIR     build directory                   [/tmp/hexlink-bench/build]
#   WORK          listings and results              [/tmp/hexlink-bench/report]
#   RUNS          timed runs per case (median)      [3]
#   ONLY          space-separated listing names     [all; set empty, none]
#   BASELINE_DIR  a directory with an earlier hexlink-labels and hexlink-image
#   TYPOS         the counts of names defined nowhere in c   [1000 100000]
#   TYPO_RUNS     paired rounds for each                    [11]
#   CPUS          a CPU list for taskset(1) for those rounds [none: unpinned]
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-/tmp/hexlink-bench/build}
WORK=${WORK:-/tmp/hexlink-bench/report}
RUNS=${RUNS:-3}
ONLY=${ONLY:-}
BASELINE_DIR=${BASELINE_DIR:-}
TYPOS=${TYPOS-1000 100000}
TYPO_RUNS=${TYPO_RUNS:-11}
CPUS=${CPUS:-}

echo "building in $BUILD_DIR" >&2
cmake -S "$repo" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHEXLINK_BENCH=ON \
  -DHEXLINK_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" --target hexlink-labels hexlink-image hexlink_measure \
  hexlink_generate >&2
measure=$BUILD_DIR/bench/hexlink_measure
mkdir -p "$WORK"

make_listing() {
  local name=$1 out=$WORK/$1.hex
  [ -f "$out" ] && return
  case $name in
    warnings) seq 1 40000 | awk '{ print "l" $1 ": eb fe" }' >"$out" ;;
    warnings80) seq 1 80000 | awk '{ print "l" $1 ": eb fe" }' >"$out" ;;
    then-errors)
      { seq 1 40000 | awk '{ print "l" $1 ": eb fe" }'
        seq 1 100 | awk '{ print "zz" $1 "/imm8" }'; } >"$out" ;;
    colons) head -c $((3 * 1024 * 1024)) /dev/zero | tr '\0' '\n' | sed 's/^/:/' >"$out" ;;
    a-colons) awk 'BEGIN { for (i = 0; i < 2097152; i++) print "a:" }' >"$out" ;;
    # Names of 1 to 5 letters, each once: a, b, ..., zz, ..., in order.
    undefined)
      awk 'BEGIN {
        n = 0
        for (k = 1; n < 550000; k++) {
          for (i = 0; i < k; i++) d[i] = 0
          while (n < 550000) {
            s = ""
            for (i = 0; i < k; i++) s = s sprintf("%c", 97 + d[i])
            print s "/imm8"; n++
            for (i = k - 1; i >= 0 && ++d[i] == 26; i--) d[i] = 0
            if (i < 0) break
          }
        }
      }' >"$out" ;;
  esac
}

status=0
listings=${ONLY-warnings warnings80 then-errors colons a-colons undefined}
for name in $listings; do
  make_listing "$name"
  for program in hexlink-labels hexlink-image; do
    for options in "" "--max-errors=0"; do
      for dir in "$BUILD_DIR" $BASELINE_DIR; do
        # shellcheck disable=SC2086 # the options are words
        line=$("$measure" --runs "$RUNS" --warmup 0 --stdin "$WORK/$name.hex" --stdout /dev/null \
          -- /bin/sh -c "exec \"\$0\" -o \"\$1\" $options 2>\"\$2\"" "$dir/$program" \
          "$WORK/out" "$WORK/err" || true)  # status 1: the listing has errors
        sum=$(sha256sum <"$WORK/err" | cut -c1-16)
        which=new
        [ "$dir" = "$BUILD_DIR" ] || which=baseline
        echo "$name $program ${options:-default} $which $line err=$sum"
        if [ "$which" = new ]; then
          expected=$sum
        elif [ "$sum" != "$expected" ]; then
          echo "  standard error differs from the new build's" >&2
          status=1
        fi
      done
    done
  done
done

# ---- the failing path against the clean run, on c ----
[ -z "$TYPOS" ] || {
  c=$WORK/c
  [ -f "$c/listing" ] || "$BUILD_DIR/bench/hexlink_generate" --out "$c" --size 5M --labels 32768 \
    --refs 200000 --name-words 2 --comment-lines 0.02 --trailing-comments 0.03 >/dev/null
  pin=
  [ -z "$CPUS" ] || pin="taskset -c $CPUS"
  # One run of hexlink-image on a listing, as a measure line; its standard
  # error to $3.
  image_run() {
    # shellcheck disable=SC2086 # the pinning is words
    $pin "$measure" --runs 1 --warmup 0 --stdin /dev/null --stdout /dev/null \
      -- /bin/sh -c 'exec "$0" "$1" -o "$2" 2>"$3"' "$1/hexlink-image" "$2" "$WORK/out" "$3" || true
  }
  field() { awk -v k="$1" '{ for (i = 1; i <= NF; i++) { split($i, kv, "="); if (kv[1] == k) print kv[2] } }'; }
  median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
  for n in $TYPOS; do
    typos=$WORK/c-typos$n.hex
    [ -f "$typos" ] || awk -v n="$n" '
      BEGIN { refs = 0 }
      FNR == NR { for (i = 1; i <= NF && substr($i, 1, 1) != "#"; i++)
                    if (index($i, "/") > 1 && substr($i, length($i)) != ":") refs++; next }
      FNR == 1 { k = int(refs / n); if (k < 1) k = 1; c = 0; m = 0 }
      { out = ""
        for (i = 1; i <= NF; i++) {
          w = $i
          if (substr(w, 1, 1) == "#") { for (; i <= NF; i++) out = out (out == "" ? "" : " ") $i; break }
          if (index(w, "/") > 1 && substr(w, length(w)) != ":" && ++c % k == 0 && m < n) {
            p = index(w, "/"); w = substr(w, 1, p - 1) "_" (++m) substr(w, p)
          }
          out = out (out == "" ? "" : " ") w
        }
        print out }' "$c/listing" "$c/listing" >"$typos"
    for dir in "$BUILD_DIR" $BASELINE_DIR; do
      : >"$WORK/m.clean"
      : >"$WORK/m.typos"
      for ((i = 0; i <= TYPO_RUNS; i++)); do
        order="clean typos"
        [ $((i % 2)) = 1 ] && order="typos clean"
        for which in $order; do
          if [ "$which" = clean ]; then m=$(image_run "$dir" "$c/listing" "$WORK/err.clean")
          else m=$(image_run "$dir" "$typos" "$WORK/err.typos"); fi
          [ "$i" = 0 ] || echo "$m" >>"$WORK/m.$which"
        done
      done
      ratio=$(paste -d' ' <(field wall <"$WORK/m.typos") <(field wall <"$WORK/m.clean") |
        awk '$2 > 0 { print $1 / $2 }' | median)
      sum=$(sha256sum <"$WORK/err.typos" | cut -c1-16)
      which=new
      [ "$dir" = "$BUILD_DIR" ] || which=baseline
      printf 'c with %s names defined nowhere, %s: clean %.1f ms, failing %.1f ms, failing / clean %.2f, RSS %s KiB against %s, err=%s\n' \
        "$n" "$which" "$(field wall <"$WORK/m.clean" | median | awk '{ print $1 * 1000 }')" \
        "$(field wall <"$WORK/m.typos" | median | awk '{ print $1 * 1000 }')" "$ratio" \
        "$(field maxrss_kib <"$WORK/m.typos" | sort -n | tail -1)" \
        "$(field maxrss_kib <"$WORK/m.clean" | sort -n | tail -1)" "$sum"
      if [ "$which" = new ]; then
        expected=$sum
      elif [ "$sum" != "$expected" ]; then
        echo "  standard error differs from the new build's" >&2
        status=1
      fi
    done
  done
}
exit $status
