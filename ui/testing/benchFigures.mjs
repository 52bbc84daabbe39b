// What the benches measure with, and the line each ends with. A figure drawn from no sample at
// all (no frame timed, an empty list, a division by nothing) stands for nothing measured: it
// fails the bench, where printed as 0.00, NaN or Infinity it could pass its goal.

// `value`, when it is a finite number; a failure naming `what` otherwise.
export function measured(value, what) {
  if (typeof value !== "number" || !Number.isFinite(value)) {
    throw new Error(`${what}: nothing was measured (the figure came out as ${String(value)})`);
  }
  return value;
}

// `values`, when there is at least one; a failure naming `what` otherwise.
export function samples(values, what) {
  if (values.length === 0) throw new Error(`${what}: nothing was measured (no sample)`);
  return values;
}

export function mean(values, what) {
  return samples(values, what).reduce((sum, value) => sum + value, 0) / values.length;
}

export function median(values, what) {
  const sorted = [...samples(values, what)].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// The bench's figure against its goal: "RESULT NAME VALUE goal OP TARGET".
export function resultLine(name, value, op, target, digits = 3) {
  return `RESULT ${name} ${measured(value, `RESULT ${name}`).toFixed(digits)} goal ${op} ${target}`;
}

// The page's stalls between the press on play and the moment the window was hidden, in ms from the
// press. Once hidden, the page's timers fire about once a second: a gap that runs past the hiding
// counts only up to it, so that the hiding's own pause is not reported as a stall of the page.
// `stalls`: { at, ms } in the page's clock; `hiddenAt` undefined while the window is shown.
export function stallsWhileShown(stalls, playAt, hiddenAt = Infinity, least = 100) {
  return stalls
    .map(({ at, ms }) => ({ at, ms: Math.min(at + ms, hiddenAt) - at }))
    .filter(({ at, ms }) => at >= playAt && ms >= least)
    .map(({ at, ms }) => ({ at: Math.round(at - playAt), ms: Math.round(ms) }));
}

const hex = (bytes) => bytes.map((byte) => byte.toString(16).padStart(2, "0")).join("");
const NOVA_BLOCK_REPORT_BYTES = 64;

// The reports one core command puts on the wire, each as a keyboard's wire log writes it: report
// id first, in hex. A lone write carries one; a paced frame its every report; a Nova75 block its
// 64-byte pieces as report 0. Anything else (reads, opens) carries none.
export function reportsOfCall(command, args) {
  const reportId = args?.reportId;
  const bytesOf = (value) => (Array.isArray(value) ? value : []);
  switch (command) {
    case "hid_write":
    case "hid_write_feature": {
      const data = bytesOf(args?.data);
      return typeof reportId === "number" && data.length > 0 ? [hex([reportId, ...data])] : [];
    }
    case "hid_write_paced":
      if (typeof reportId !== "number") return [];
      return bytesOf(args?.reports).map((report) => hex([reportId, ...bytesOf(report)]));
    case "hid_write_nova_frame": {
      const data = bytesOf(args?.data);
      const reports = [];
      for (let at = 0; at < data.length; at += NOVA_BLOCK_REPORT_BYTES) {
        reports.push(hex([0, ...data.slice(at, at + NOVA_BLOCK_REPORT_BYTES)]));
      }
      return reports;
    }
    default:
      return [];
  }
}
