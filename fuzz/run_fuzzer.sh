#!/usr/bin/env bash
# run_fuzzer.sh BINARY SECONDS SCRATCH_CORPUS SEED_DIR...: a short libFuzzer run; fails on any finding.
set -euo pipefail
binary=$1 seconds=$2 scratch=$3
shift 3
mkdir -p "$scratch"
seeds=()
for d in "$@"; do [[ -d "$d" ]] && seeds+=("$d"); done
exec "$binary" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$scratch/" "$scratch" "${seeds[@]}"
