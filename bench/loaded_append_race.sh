#!/usr/bin/env bash
# Producers appending to a shared text file while passes rewrite it, on a loaded
# machine: busy loops on every core but one (started here, ended with the script), then
# each race test of the shared text file repeated many times in a row. A lost line shows
# only when a writer is preempted at the wrong moment, which an idle machine seldom
# does, so the ordinary test run cannot show that this holds.
#
#   bench/loaded_append_race.sh [build folder] [repetitions] [tests]
#     (default build-release, 200, the race tests of SharedTextFile; tests: a gtest
#      filter, its ':'-separated names run one after another)
#
# Prints for each test the repetitions that passed and failed, and the lines missing,
# doubled and torn summed over them. Exit 0 only when every repetition passed.
# Runs the optimised build (no sanitizers): that is where the scheduler's timing is the
# user's. A missing folder is configured so; a sanitizer build is refused.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/common.sh"

build=${1:-$here/build-release}
reps=${2:-200}
tests=${3:-SharedTextFile.LinesAppendedThroughAnyDescriptorSurviveRewritesThatGrowAndShrink:SharedTextFile.LinesWrittenAtTheProducersOwnOffsetUnderTheLockSurviveRewritesThatGrowAndShrink:SharedTextFile.LinesAppendedByTwoWritersAtOnceSurviveRewritesThatAlwaysShrink:SharedTextFile.ALineWrittenInPiecesIsReadWholeWhateverThePassBetweenThemDoes}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEL_SANITIZE=OFF -DBUILD_TESTING=ON >/dev/null
fi
case "$(sed -n 's/^ZEL_SANITIZE:[A-Z]*=//p' "$build/CMakeCache.txt" | head -1)" in
  ON|On|on|TRUE|True|true|1|YES|Yes|yes)
    echo "loaded_append_race: $build is built with sanitizers; give a release build folder" >&2
    exit 2 ;;
esac
cmake --build "$build" -j4 --target test_app_unit >/dev/null

bench_load
echo "busy loops: $bench_load_count of $(nproc) cores; $reps repetitions of each test"

out=$(mktemp)
bench_cleanup() { rm -f "$out"; }
status=0
IFS=: read -r -a names <<<"$tests"
for name in "${names[@]}"; do
  start=$SECONDS
  "$build/test_app_unit" --gtest_filter="$name" --gtest_repeat="$reps" >"$out" 2>&1 || status=1
  # Failure lines come before the result line of their repetition.
  awk -v name="$name" -v secs=$((SECONDS - start)) '
    /^  missing$/ { want = "missing" }
    /^  doubled$/ { want = "doubled" }
    /Which is: / && want != "" { sum[want] += $NF; want = "" }
    / torn, first: / { for (i = 1; i <= NF; i++) if ($(i + 1) == "torn,") { sum["torn"] += $i; break } }
    /^\[       OK \] .* \([0-9]+ ms\)$/ { ok++ }
    /^\[  FAILED  \] .* \([0-9]+ ms\)$/ { failed++ }
    END {
      printf "%s: %d passed, %d failed; missing %d, doubled %d, torn %d (%d s)\n",
             name, ok, failed, sum["missing"], sum["doubled"], sum["torn"], secs
    }' "$out"
done
exit "$status"
