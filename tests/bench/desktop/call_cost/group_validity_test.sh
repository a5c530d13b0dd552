#!/usr/bin/env bash
# The call-cost benchmark's rule for whether a group state's figures hold, and its count of a taskset
# list's cores, over a table of cases. Usage: group_validity_test.sh TALKERS_SH
set -euo pipefail
# shellcheck source=bench/desktop/call_cost/talkers.sh
source "${1:?talkers.sh}"
failures=0
expect() {  # WHAT GOT WANTED
  if [ "$2" != "$3" ]; then
    echo "FAIL $1: got '$2', wanted '$3'"
    failures=$((failures + 1))
  fi
}

# seen a second, planned a second (empty: everyone talks throughout), talkers' CPU % of their cores
while IFS='|' read -r seen planned load wanted; do
  expect "validity $seen/$planned/$load" "$(group_validity "$seen" "$planned" "$load")" "$wanted"
done <<'TABLE'
0.3||72|valid
1.0||85|valid
2.4||60|not valid: the set changed 2.4 times a second while everyone talked
9.3|8.0|48|valid
19.7|16.0|66|valid
24.5|16.0|70|not valid: the set changed 24.5 times a second, the files plan 16.0
3.9|8.0|40|not valid: the set changed only 3.9 times a second, the files plan 8.0
9.0|8.0|97|not valid: the talkers used 97 % of their cores
3.1||99|not valid: the set changed 3.1 times a second while everyone talked; the talkers used 99 % of their cores
TABLE

while IFS='|' read -r list wanted; do
  expect "cores of $list" "$(core_count "$list")" "$wanted"
done <<'TABLE'
8|1
8-9|2
8-9,11|3
0,2,4-7|6
TABLE

[ "$failures" -eq 0 ] && echo "all cases hold"
exit "$failures"
