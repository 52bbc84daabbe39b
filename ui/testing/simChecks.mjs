// What the simulated keyboards behind a devhost say about the program: the packets they
// refused, and the waits between the packets they received. Every journey and streaming
// bench ends with `assertNoRefusals`; the family journeys also check their waits.

// The keyboards of a "/sim" listing that refused any packet, each with its count and the
// last refusal's reason.
export function refusalsIn(keyboards) {
  return keyboards
    .filter((keyboard) => keyboard.refused > 0)
    .map(({ name, refused, lastRefusal }) => ({ name, refused, lastRefusal }));
}

// Fails, naming each keyboard and its last refusal, when any simulated keyboard behind the
// devhost at `origin` refused a packet.
export async function assertNoRefusals(origin) {
  const response = await fetch(`${origin}/sim`);
  const refusals = refusalsIn(await response.json());
  if (refusals.length > 0) {
    const list = refusals.map((r) => `${r.name}: ${r.refused} refused, the last for "${r.lastRefusal}"`).join("; ");
    throw new Error(`the simulated keyboards refused packets: ${list}`);
  }
}

// The waits a wire log breaks. A rule {what, from, to, ms} asks that every entry matching `to`
// arrive at least `ms` milliseconds after the latest earlier entry matching `from` (entries
// with no such earlier one are not checked). Returns the rules' breaches, and the rules that
// matched no pair at all (a rule that never applies checks nothing).
export function waitBreaches(log, rules) {
  const breaches = [];
  const unused = [];
  for (const rule of rules) {
    let pairs = 0;
    let last = null;
    for (const entry of log) {
      if (rule.to(entry) && last !== null) {
        pairs += 1;
        const gapUs = entry.us - last.us;
        if (gapUs < rule.ms * 1000) {
          breaches.push(`${rule.what}: ${(gapUs / 1000).toFixed(3)} ms between ${last.hex.slice(0, 16)} and ${entry.hex.slice(0, 16)}`);
        }
      }
      if (rule.from(entry)) last = entry;
    }
    if (pairs === 0) unused.push(rule.what);
  }
  return { breaches, unused };
}
