// A devhost with its simulated keyboards and a page of its origin in one engine: what most page
// tests start before their block and close after it.
import { startDevhost } from "./devhost.mjs";
import { openPage } from "./engines.mjs";

export async function openDevhostPage(engine, sims) {
  const host = await startDevhost(sims);
  try {
    return { host, page: await openPage(engine, `${host.origin}/`) };
  } catch (error) {
    await host.stop();
    throw error;
  }
}

export async function closeDevhostPage({ host, page }) {
  await page?.close();
  await host?.stop();
}
