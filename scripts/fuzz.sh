#!/usr/bin/env bash
# Fuzzes the parsers of effect and resource files with libFuzzer.
#
#   scripts/fuzz.sh build
#       Builds every target of fuzz/ with clang, libFuzzer and the address
#       and undefined-behaviour sanitizers.
#   scripts/fuzz.sh run <seconds> [<target>...]
#       Fuzzes each named target (every target when none is named) for
#       <seconds>, starting from its seeds and regression files, within the
#       target's limits of time, memory and stack for one input. New inputs
#       collect in <build>/fuzz-corpus/<target>, a failing input lands in
#       <build>/fuzz-artifacts/<target>/ and each run's log in
#       <build>/fuzz-logs/<target>.log. Exits non-zero when any target failed.
#
# ZVL_FUZZ_DIR names the build folder (default: build-fuzz); ZVL_FUZZ_JOBS
# the number of targets fuzzed at once (default: half the cores).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -m "${ZVL_FUZZ_DIR:-$root/build-fuzz}")

usage() {
  sed -n '4,13p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

build_targets() {
  "$root/scripts/install_deps.sh" "$root/scripts/fuzz-packages.txt"
  CC=clang CXX=clang++ "$root/scripts/configure.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZVL_SANITIZE=ON -DZVL_FUZZ=ON -DZVL_BUILD_TESTS=OFF -DZVL_BUILD_BENCH=OFF -DZVL_BUILD_EXAMPLES=OFF
  cmake --build "$build" --target zvl_fuzz_targets
}

# Fuzzes one target; prints its closing statistics line.
run_target() {
  local name=$1 seconds=$2
  local program=$build/fuzz/$name/fuzz_$name
  local corpus=$build/fuzz-corpus/$name artifacts=$build/fuzz-artifacts/$name log=$build/fuzz-logs/$name.log
  if [[ ! -x $program ]]; then
    echo "$name: not built ($program); run scripts/fuzz.sh build" >&2
    return 1
  fi
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  # The seeds are copied in, so that the engine only ever writes below the
  # build folder.
  while IFS= read -r entry; do
    [[ -z $entry ]] && continue
    if [[ -d $entry ]]; then
      find "$entry" -type f -exec cp -n -t "$corpus" {} +
    else
      cp -n "$entry" "$corpus"/
    fi
  done < "$build/fuzz-targets/$name.corpus"
  # One input may take this long and this much memory; a target's own
  # limits (zvl_fuzz_target) are tighter.
  local timeout=25 rss_limit_mb=2560 stack_kb=
  local key value
  while IFS== read -r key value; do
    case $key in
    timeout) timeout=$value ;;
    rss_limit_mb) rss_limit_mb=$value ;;
    stack_kb) stack_kb=$value ;;
    esac
  done < <(cat "$build/fuzz-targets/$name.limits" 2>/dev/null || true)
  local status=0
  (
    [[ -z $stack_kb ]] || ulimit -s "$stack_kb"
    ALSOFT_DRIVERS=null ASAN_OPTIONS=detect_leaks=1 \
      UBSAN_OPTIONS=print_stacktrace=1 \
      exec "$program" "$corpus" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb="$rss_limit_mb" \
      -max_len=1048576 -artifact_prefix="$artifacts/" -print_final_stats=1
  ) > "$log" 2>&1 || status=$?
  local executions coverage
  executions=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  coverage=$(grep -E '^#[0-9]+' "$log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
  if [[ $status -eq 0 ]]; then
    echo "$name: passed, ${executions:-?} executions, ${coverage:-no coverage line}"
  else
    echo "$name: FAILED (exit $status), ${executions:-?} executions, ${coverage:-no coverage line}; see $log and $artifacts"
  fi
  return $status
}

[[ $# -ge 1 ]] || usage
case $1 in
build)
  build_targets
  ;;
run)
  [[ $# -ge 2 && $2 =~ ^[0-9]+$ ]] || usage
  seconds=$2
  shift 2
  targets=("$@")
  if [[ ${#targets[@]} -eq 0 ]]; then
    mapfile -t targets < <(find "$build/fuzz-targets" -name '*.corpus' -printf '%f\n' 2>/dev/null | sed 's/\.corpus$//' | sort)
  fi
  [[ ${#targets[@]} -gt 0 ]] || { echo "no fuzz targets in $build; run scripts/fuzz.sh build" >&2; exit 1; }
  jobs=${ZVL_FUZZ_JOBS:-$(( ($(nproc) + 1) / 2 ))}
  export -f run_target
  export build
  printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_target "$1" "$2"' _ {} "$seconds"
  ;;
*)
  usage
  ;;
esac
