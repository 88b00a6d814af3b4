#!/bin/sh
# Each table job beside its limit program, in one run on the same generated tables
# (page cache warm): median wall time of REPEATS alternating runs, their ratio, and
# the system calls of one run of each (strace -f -c).
#   bench/limits.sh [BUILD_DIR] [RECORDS...]     (defaults: build, 1000000 10000000)
# REPEATS (default 5) and DIR (default a fresh directory under /tmp) come from the
# environment.
set -eu
build=${1:-build}
[ $# -gt 0 ] && shift
records=${*:-1000000 10000000}
repeats=${REPEATS:-5}
jobs_bin=$build/bench/table_jobs
zemlak=$build/zemlak
time_bin=$build/bench/process_time
open_bin=$build/bench/open_limit
dir=${DIR:-$(mktemp -d /tmp/zemlak_limits.XXXXXX)}
mkdir -p "$dir"
trap 'rm -rf "$dir"' EXIT

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# Removes the output of COPY TO and prepares the work copy a PACK job changes (not
# timed): every job writes a new file. The copy is put on the disk before the job
# starts: a PACK keeps the table it packs until the swap, so a copy still waiting
# for the disk would be written in PACK's time, while the limit, truncating that
# same file, throws it away unwritten.
prepare() {
  rm -f "$dir/OUT.TXT" "$dir/OUT.csv"
  case $1 in
    import|lim-import) cp "$dir/E$2.DBF" "$dir/WORK.DBF"; sync ;;
    pack|lim-pack) cp "$dir/D$2.DBF" "$dir/WORK.DBF"; sync ;;
    packmemo|lim-packmemo)
      cp "$dir/M$2.DBF" "$dir/WORK.DBF"; cp "$dir/M$2.DBT" "$dir/WORK.DBT"; sync ;;
  esac
}

syscalls() {
  strace -f -c -o "$dir/strace.txt" "$@" >/dev/null 2>&1 || true
  awk '$NF == "total" {print $4}' "$dir/strace.txt"
}

printf '%-10s %-22s %10s %10s %7s %10s %10s\n' records job "job ms" "limit ms" ratio \
  "job calls" "lim calls"
for n in $records; do
  "$jobs_bin" gen "$dir" "$n"
  "$jobs_bin" gen-ndx "$dir" "$n"
  for pair in "sdf lim-sdf" "delim lim-delim" "csv lim-csv" "import lim-import" \
              "pack lim-pack" "packmemo lim-packmemo" \
              "skip lim-read" "locate lim-read" "check lim-read" "checkmemo lim-readmemo" \
              "checkndx lim-readndx"; do
    set -- $pair
    : >"$dir/job.ms"
    : >"$dir/lim.ms"
    cat "$dir/P$n.DBF" >/dev/null
    i=0
    while [ $i -lt "$repeats" ]; do
      prepare "$1" "$n"; "$jobs_bin" "$1" "$dir" "$n" >>"$dir/job.ms"
      prepare "$2" "$n"; "$jobs_bin" "$2" "$dir" "$n" >>"$dir/lim.ms"
      i=$((i + 1))
    done
    job_ms=$(median <"$dir/job.ms")
    lim_ms=$(median <"$dir/lim.ms")
    prepare "$1" "$n"; job_calls=$(syscalls "$jobs_bin" "$1" "$dir" "$n")
    prepare "$2" "$n"; lim_calls=$(syscalls "$jobs_bin" "$2" "$dir" "$n")
    printf '%-10s %-22s %10s %10s %7s %10s %10s\n' "$n" "$1 / $2" "$job_ms" "$lim_ms" \
      "$(ratio "$job_ms" "$lim_ms")" "$job_calls" "$lim_calls"
  done
  # A command-line call against the least a program opening the table does (a C
  # program reading the header): whole runs, spawned without a shell in between.
  job_ms=$("$time_bin" $((repeats * 20)) "$zemlak" --structure "$dir/P$n.DBF")
  lim_ms=$("$time_bin" $((repeats * 20)) "$open_bin" "$dir/P$n.DBF")
  printf '%-10s %-22s %10s %10s %7s %10s %10s\n' "$n" "--structure / open" "$job_ms" "$lim_ms" \
    "$(ratio "$job_ms" "$lim_ms")" \
    "$(syscalls "$zemlak" --structure "$dir/P$n.DBF")" "$(syscalls "$open_bin" "$dir/P$n.DBF")"
  rm -f "$dir"/*.DBF "$dir"/*.DBT "$dir"/*.TXT "$dir"/*.csv "$dir"/*.NDX
done
