# shellcheck shell=bash
# The median the benchmarks' scripts print (sourced).
#
#   printf '%s\n' 3 1 2 4 | median   # 2.5

# The median of the numbers on standard input, one a line (blank lines skipped): the middle one, or the
# mean of the two middle ones for an even count; nothing when there are none.
median() {
  sort -g | awk 'NF { v[++n] = $1 } END { if (n) printf "%.10g\n", n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2 }'
}
