// Scripts that run in the page under test, as source text for both engines.

// Records the page's content-security-policy violations as "directive blocked-uri".
export const watchPolicy = `(() => {
  if (globalThis.__policyViolations) return;
  const seen = [];
  globalThis.__policyViolations = seen;
  document.addEventListener("securitypolicyviolation", (event) => {
    seen.push(event.effectiveDirective + " " + event.blockedURI);
  });
})();`;

// Loaded first by a module page: the policy watch, the script errors and the readiness flag
// that the bundled entry sets.
export const pagePrelude = `${watchPolicy}
globalThis.__pageReady = false;
globalThis.__pageErrors = [];
addEventListener("error", (event) => {
  globalThis.__pageErrors.push(event.message || String(event.error));
});
addEventListener("unhandledrejection", (event) => {
  const reason = event.reason;
  globalThis.__pageErrors.push("unhandled rejection: " + (reason && reason.message ? reason.message : String(reason)));
});
`;

// An expression that runs \`fn(arg)\` in the page and settles to the JSON text of
// {value} or {error}, so that both engines hand back the same thing.
export function evaluation(fn, arg) {
  if (typeof fn !== "function") throw new TypeError("evaluate takes a function");
  const argument = arg === undefined ? "undefined" : JSON.stringify(arg);
  return `(async () => {
  try {
    const value = await (${fn.toString()})(${argument});
    return JSON.stringify({ value });
  } catch (error) {
    return JSON.stringify({ error: error && typeof error.message === "string" ? error.message : String(error) });
  }
})()`;
}

// Waits for a module page's entry to finish; resolves to null, or to why it did not.
export const awaitModulePage = async () => {
  if (!("__pageReady" in globalThis)) return null;
  const deadline = Date.now() + 20_000;
  while (!globalThis.__pageReady) {
    if (globalThis.__pageErrors.length) return globalThis.__pageErrors.join("; ");
    if (Date.now() > deadline) return "the page's script did not finish within 20 s";
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  return null;
};
