#!/usr/bin/env bash
# Sums the figures of the campaign logs in a folder (seed-*.log of
# scripts/chaos.sh): hours run, steps, actions and faults by kind, violations.
#   scripts/chaos_summary.sh DIR
set -euo pipefail
dir=${1:?usage: chaos_summary.sh DIR}
cat "$dir"/seed-*.log | awk '
/^figure seed / { runs++ }
/^figure seconds / { seconds += $3 }
/^figure steps / { steps += $3 }
/^figure actions / { actions += $3 }
/^figure faults / { faults += $3 }
/^figure kind / { k = $3; for (i = 4; i < NF; i++) k = k " " $i; kind[k] += $NF }
/^figure violations / { violations += $3 }
/^figure violations-of / { byCheck[$3] += $4 }
/^figure known / { known[$3] += $4 }
/^figure max-stall-ms / { if ($3 > stall) stall = $3 }
END {
    printf "runs %d\nhours %.2f\nsteps %d\nactions %d\nfaults %d\nviolations %d\nmax unexcused stall %d ms\n",
        runs, seconds / 3600, steps, actions, faults, violations, stall
    for (k in kind) printf "  %-22s %d\n", k, kind[k] | "sort"
    close("sort")
    for (k in byCheck) printf "violations of %s %d\n", k, byCheck[k]
    for (k in known) printf "known (gated) %s %d\n", k, known[k]
}'
grep -h '^VIOLATION' "$dir"/seed-*.log | cut -c1-300 || true
