#!/bin/bash
# Companion mode 6 (--setcover) on the public PUC, PUCNU and H instances with two builds of the
# program, e.g. one without and one with the set-covering rounds:
#   bench/setcover/compare_mode6.sh LABEL_A BINARY_A LABEL_B BINARY_B [SECONDS [THREADS]]
# Prints CSV: instance, build, best value, time of the best value, known optimum, gap (%).
set -u
labelA=$1 binA=$2 labelB=$3 binB=$4 seconds=${5:-60} threads=${6:-8}
dir=$(cd "$(dirname "$0")/../../.." && pwd)/shared/instances/public
optima=$dir/optima.csv
echo "instance,build,value,time_best,known,gap_pct"
for f in STP/PUC/cc3-4p STP/PUC/cc3-4u STP/PUC/cc6-2p STP/PUC/cc6-2u STP/PUC/hc6p STP/PUC/hc6u \
         PCSTP/PUCNU/cc3-4nu PCSTP/PUCNU/cc6-2nu PCSTP/PUCNU/cc3-5nu PCSTP/PUCNU/cc5-3nu \
         PCSTP/H/hc6p PCSTP/H/hc6u PCSTP/H/hc7u; do
  file=$dir/$f.stp
  [ -f "$file" ] || continue
  known=$(grep "^$f.stp," "$optima" | cut -d, -f3)
  for pair in "$labelA:$binA" "$labelB:$binB"; do
    label=${pair%%:*} bin=${pair#*:}
    out=$("$bin" --setcover "$seconds" --timelimit "$seconds" -T "$threads" "$file" 2>/dev/null)
    ub=$(echo "$out" | awk '/^UB /{print $2}')
    tb=$(echo "$out" | awk '/^TIME BEST /{print $3}')
    gap=$(awk -v u="$ub" -v k="$known" 'BEGIN{ if (u == "" || k == "") print ""; else printf "%.3f", 100 * (u - k) / (k > 1 ? k : 1) }')
    echo "$f,$label,$ub,$tb,$known,$gap"
  done
done
