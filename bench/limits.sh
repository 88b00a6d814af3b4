#!/bin/sh
# Each table job beside its limit program on the same generated tables: the tables are
# put on the disk, dropped from the page cache (bench/evict) and read back once before
# a row is timed, as a user's table read from disk is. Job and limit run alternately
# REPEATS times; each row gives the median wall times, the median of the per-pair
# ratios with their smallest and largest, and the system calls of one run of each
# (strace -f -c). With BEFORE set to another build directory its table_jobs runs the
# same jobs in the same alternation, for a before/after column.
#   bench/limits.sh [BUILD_DIR] [RECORDS...]     (defaults: build, 1000000 10000000)
# REPEATS (default 5), DIR (default a fresh directory under /tmp) and BEFORE come
# from the environment.
set -eu
build=${1:-build}
[ $# -gt 0 ] && shift
records=${*:-1000000 10000000}
repeats=${REPEATS:-5}
before=${BEFORE:-}
jobs_bin=$build/bench/table_jobs
zemlak=$build/zemlak
time_bin=$build/bench/process_time
open_bin=$build/bench/open_limit
evict_bin=$build/bench/evict
dir=${DIR:-$(mktemp -d /tmp/zemlak_limits.XXXXXX)}
mkdir -p "$dir"
trap 'rm -rf "$dir"' EXIT

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
# The median, smallest and largest of the ratios of the lines of two files.
ratios() {
  paste "$1" "$2" | awk '{print $1 / $2}' | sort -n |
    awk '{v[NR] = $1} END {printf "%.2f (%.2f-%.2f)", v[int((NR + 1) / 2)], v[1], v[NR]}'
}

# Removes what a job writes and prepares the work copies a PACK or F4 job changes (not
# timed). The copies are put on the disk before the job starts: a PACK keeps the table
# it packs until the swap, so a copy still waiting for the disk would be written in
# PACK's time, while the limit, truncating that same file, throws it away unwritten.
prepare() {
  rm -f "$dir/OUT.TXT" "$dir/OUT.csv" "$dir/OUT.NDX"
  case $1 in
    import|lim-import) cp "$dir/E$2.DBF" "$dir/WORK.DBF"; sync ;;
    pack|lim-pack) cp "$dir/D$2.DBF" "$dir/WORK.DBF"; sync ;;
    packmemo|lim-packmemo)
      cp "$dir/M$2.DBF" "$dir/WORK.DBF"; cp "$dir/M$2.DBT" "$dir/WORK.DBT"; sync ;;
    f4)
      cp "$dir/D$2.DBF" "$dir/WORK.DBF"
      for k in 1 2 3; do cp "$dir/KEEP$k.NDX" "$dir/WORK$k.NDX"; done
      sync ;;
  esac
}

# Puts the tables on the disk, drops them from the page cache and reads them back.
settle() {
  "$evict_bin" "$dir"/*.DBF "$dir"/*.DBT "$dir"/*.NDX
  cat "$dir"/*.DBF "$dir"/*.DBT "$dir"/*.NDX >/dev/null
}

syscalls() {
  strace -f -c -o "$dir/strace.txt" "$@" >/dev/null 2>&1 || true
  awk '$NF == "total" {print $4}' "$dir/strace.txt"
}

# One row: REPEATS alternating runs of job $1 (and of the BEFORE build's) and limit $2.
row() {
  : >"$dir/job.ms"; : >"$dir/lim.ms"; : >"$dir/old.ms"
  settle
  i=0
  while [ $i -lt "$repeats" ]; do
    if [ -n "$before" ]; then
      prepare "$1" "$n"; "$before/bench/table_jobs" "$1" "$dir" "$n" | cut -d' ' -f1 >>"$dir/old.ms"
    fi
    prepare "$1" "$n"; "$jobs_bin" "$1" "$dir" "$n" | cut -d' ' -f1 >>"$dir/job.ms"
    prepare "$2" "$n"; "$jobs_bin" "$2" "$dir" "$n" >>"$dir/lim.ms"
    i=$((i + 1))
  done
  old=-
  if [ -n "$before" ]; then
    old="$(median <"$dir/old.ms") $(ratios "$dir/old.ms" "$dir/lim.ms")"
  fi
  prepare "$1" "$n"; job_calls=$(syscalls "$jobs_bin" "$1" "$dir" "$n")
  prepare "$2" "$n"; lim_calls=$(syscalls "$jobs_bin" "$2" "$dir" "$n")
  printf '%-9s %-24s %9s %9s %-18s %9s %9s  before: %s\n' "$n" "$1 / $2" \
    "$(median <"$dir/job.ms")" "$(median <"$dir/lim.ms")" "$(ratios "$dir/job.ms" "$dir/lim.ms")" \
    "$job_calls" "$lim_calls" "$old"
}

# A job timed alone (REPEATS runs, alternating with the BEFORE build's): its median,
# and the median of its second column when it prints one (--check's peak MB).
alone() {
  : >"$dir/job.ms"; : >"$dir/old.ms"
  settle
  i=0
  while [ $i -lt "$repeats" ]; do
    if [ -n "$before" ]; then prepare "$1" "$n"; "$before/bench/table_jobs" "$1" "$dir" "$n" >>"$dir/old.ms"; fi
    prepare "$1" "$n"; "$jobs_bin" "$1" "$dir" "$n" >>"$dir/job.ms"
    i=$((i + 1))
  done
  job="$(cut -d' ' -f1 "$dir/job.ms" | median) ms"
  grep -q ' ' "$dir/job.ms" && job="$job, $(cut -d' ' -f2 "$dir/job.ms" | median) MB"
  old=-
  if [ -n "$before" ]; then
    old="$(cut -d' ' -f1 "$dir/old.ms" | median) ms"
    grep -q ' ' "$dir/old.ms" && old="$old, $(cut -d' ' -f2 "$dir/old.ms" | median) MB"
  fi
  printf '%-9s %-24s %-30s before: %s\n' "$n" "$1" "$job" "$old"
}

printf '%-9s %-24s %9s %9s %-18s %9s %9s\n' records "job / limit" "job ms" "limit ms" \
  "ratio (spread)" "job calls" "lim calls"
for n in $records; do
  "$jobs_bin" gen "$dir" "$n"
  "$jobs_bin" gen-indexes "$dir" "$n"
  "$jobs_bin" gen-ndx "$dir" "$n"
  for k in 1 2 3; do cp "$dir/WORK$k.NDX" "$dir/KEEP$k.NDX"; done
  for pair in "sdf lim-sdf" "delim lim-delim" "csv lim-csv" "import lim-import" \
              "pack lim-pack" "packmemo lim-packmemo" \
              "skip lim-skip" "locate lim-locate" "find lim-find" \
              "check lim-read" "checkmemo lim-readmemo" "checkndx lim-readndx" \
              "index-c lim-index-c" "reindex-c lim-index-c" "index-n lim-index-n"; do
    set -- $pair
    row "$1" "$2"
  done
  # The viewer's start with 0, 1 and 3 indexes, F4 with three indexes, --check's time and
  # peak memory with one index.
  for job in open0 open1 open3 f4 checkmem; do alone "$job"; done
  # A command-line call against the least a program opening the table does (a C
  # program reading the header): whole runs, spawned without a shell in between.
  job_ms=$("$time_bin" $((repeats * 20)) "$zemlak" --structure "$dir/P$n.DBF")
  lim_ms=$("$time_bin" $((repeats * 20)) "$open_bin" "$dir/P$n.DBF")
  printf '%-9s %-24s %9s %9s %-18s %9s %9s\n' "$n" "--structure / open" "$job_ms" "$lim_ms" \
    "$(awk -v a="$job_ms" -v b="$lim_ms" 'BEGIN {printf "%.2f", a / b}')" \
    "$(syscalls "$zemlak" --structure "$dir/P$n.DBF")" "$(syscalls "$open_bin" "$dir/P$n.DBF")"
  rm -f "$dir"/*.DBF "$dir"/*.DBT "$dir"/*.TXT "$dir"/*.csv "$dir"/*.NDX
done
