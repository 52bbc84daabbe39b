// Waiting for what a test means, within a bound that only catches a hang: a condition polled until
// it holds, or a promise given a limit. Neither leaves a timer behind once it has settled. A failure
// can carry what things were left showing, for one seen only under load to be read from its log.
import assert from "node:assert/strict";

// Polls `check` until it gives a truthy value. On a timeout the failure carries what `explain`
// (when given) tells about the state things were left in, so that a failure seen only under load
// can be understood from its log.
export async function until(what, check, timeout = 10_000, explain = null) {
  const started = Date.now();
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() - started > timeout) {
      const state = explain ? `; ${await stateLeft(explain)}` : "";
      assert.fail(`${what} did not happen within ${timeout} ms${state}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Runs `step`; a failure carries what `explain` then tells.
export async function explained(step, explain) {
  try {
    return await step();
  } catch (error) {
    error.message += `; ${await stateLeft(explain)}`;
    throw error;
  }
}

// What `explain` tells, or why it could not.
function stateLeft(explain) {
  return explain().catch((error) => `state unreadable: ${error?.message ?? error}`);
}

// Settles as `promise` does, or fails with "WHAT did not happen within MS ms" once `ms` have passed.
export function within(promise, ms, what) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} did not happen within ${ms} ms`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}
