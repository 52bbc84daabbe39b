// The frame of a looping animation that is due at time t (ms): the first frame whose cumulative
// end time is greater than t within the loop, so frame i covers [ends[i-1], ends[i]).
export function frameAt(ends: readonly number[], t: number): number {
  const total = ends.length > 0 ? (ends[ends.length - 1] as number) : 0;
  if (!(total > 0)) return 0;
  // Negative times wrap as well.
  const s = ((t % total) + total) % total;
  let lo = 0;
  let hi = ends.length - 1;
  while (lo < hi) {
    const mid = Math.floor((lo + hi) / 2);
    if (s < (ends[mid] as number)) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}
