// What a simulated keyboard and the page driving it were left showing: added to a failure that is
// seen only under load, so that it can be understood from its log.
import { waitInPage } from "./pageActions.mjs";

// `host` answers the "/sim" routes (a devhost, or the program's window); `name` is the keyboard's.
export async function leftShowing(host, name, page) {
  const { state, refused, lastRefusal } = (await host.get("/sim")).find((entry) => entry.name === name);
  const wire = await host.get(`/sim/${name}/log`);
  const last = wire.at(-1);
  const status = await waitInPage(page, '[data-testid="usb-status"]', { timeout: 1000 }).catch(() => "unreadable");
  const toasts = await page
    .evaluate(() => [...document.querySelectorAll("[data-sonner-toast]")].map((toast) => toast.textContent))
    .catch(() => "unreadable");
  return (
    `keyboard ${state}, refused ${refused} (${lastRefusal || "none"}), ${wire.length} reports on the wire ` +
    `(last ${last ? `${last.kind} ${last.hex.slice(0, 16)} at ${last.us} us` : "none"}), page "${status}", ` +
    `toasts ${JSON.stringify(toasts)}`
  );
}
