# The median of the N values A[1..N] (A is sorted in place): the awk function the bench/ scripts
# form their tables with (awk -f bench/medians.awk -f THEIR_PROGRAM).
function median(a, n,   i, j, t) {
  for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
  return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
