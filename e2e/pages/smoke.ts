// The smallest module page: typed code that the harness bundles, and a fixture read back.
export async function fixtureText(name: string): Promise<string> {
  const response = await fetch(`/fixtures/${encodeURIComponent(name)}`);
  if (!response.ok) throw new Error(`fixture ${name}: HTTP ${response.status}`);
  return response.text();
}

declare global {
  // eslint-disable-next-line no-var
  var smoke: { fixtureText: typeof fixtureText };
}
globalThis.smoke = { fixtureText };
