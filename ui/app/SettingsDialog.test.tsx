import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { localeStore } from "../i18n";
import { Dialog, toast } from "../kit";
import { WIN60_MODEL } from "../keyboards/models";
import { deferred } from "../testing/deferred";
import { AppHeader } from "./AppHeader";
import { AutostartSwitch } from "./AutostartSwitch";
import { ContactLinks } from "./ContactLinks";
import { fakeCore } from "./fakeCore.testkit";
import { selectableKeyboards } from "./keyboardChoice";
import { SettingsDialog } from "./SettingsDialog";

vi.mock("../bridge/bridge", async () => (await import("./fakeCore.testkit")).fakeBridgeModule);

async function settle() {
  await act(async () => {
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
  });
}

const switchBox = () => screen.getByTestId("autostart") as HTMLInputElement;
const alertText = () => screen.queryByRole("alert")?.textContent ?? null;

function renderSettings(desktop = true, onCheckUpdates = vi.fn()) {
  render(
    <Dialog open>
      <SettingsDialog desktop={desktop} onCheckUpdates={onCheckUpdates} />
    </Dialog>,
  );
  return onCheckUpdates;
}

// The start-at-login service as a value the answers read and change.
function startAtLogin(initial: boolean) {
  const state = { enabled: initial };
  fakeCore.answers.set("autostart:is_enabled", async () => state.enabled);
  fakeCore.answers.set("autostart:enable", async () => void (state.enabled = true));
  fakeCore.answers.set("autostart:disable", async () => void (state.enabled = false));
  return state;
}

let toastErrors: string[];

beforeEach(() => {
  fakeCore.reset();
  localeStore.current = "en";
  toastErrors = [];
  vi.spyOn(toast, "error").mockImplementation((text) => void toastErrors.push(text));
});
afterEach(() => {
  cleanup();
  localeStore.current = undefined;
  vi.restoreAllMocks();
});

describe("SettingsDialog", () => {
  it("holds the five sections in order, with the title and the platform's version", async () => {
    fakeCore.answers.set("app:version", async () => "0.2.0");
    startAtLogin(false);
    renderSettings();
    const dialog = screen.getByRole("dialog", { name: "Settings" });
    expect(dialog.getAttribute("aria-describedby")).toBeTruthy();
    expect(document.getElementById(dialog.getAttribute("aria-describedby")!)!.textContent).toBe("Corvessa");
    const scroll = screen.getByTestId("settings-scroll-content");
    expect([...scroll.children].map((section) => section.getAttribute("data-testid"))).toEqual([
      "settings-general",
      "settings-application",
      "settings-contact",
      "settings-donation",
      "settings-support",
    ]);
    expect(
      ["settings-general", "settings-application", "settings-contact", "settings-donation", "settings-support"].map(
        (id) => document.getElementById(id)?.textContent,
      ),
    ).toEqual(["General", "Application", "Contact", "Support Corvessa", "Device support"]);
    expect(screen.getByTestId("settings-donation").contains(screen.getByTestId("donation-card"))).toBe(true);
    expect(screen.getByTestId("settings-support").contains(screen.getByTestId("usb-diagnostics"))).toBe(true);
    expect(screen.getByTestId("settings-general").contains(screen.getByTestId("language-switch"))).toBe(true);
    expect(screen.getByTestId("settings-application").contains(screen.getByTestId("report-issue"))).toBe(true);

    expect(screen.getByTestId("app-version").textContent).toBe("v0.1.8");
    await settle();
    expect(screen.getByTestId("app-version").textContent).toBe("v0.2.0");
    expect(screen.getByTestId("settings-application").textContent).toContain("About Corvessa");
  });

  // where it runs, what the platform answers -> version shown, whether it was asked
  it.each<[string, boolean, (() => Promise<unknown>) | undefined, string, number]>([
    ["the version query fails", true, () => Promise.reject("app:version is not available"), "v0.1.8", 1],
    ["outside the desktop shell", false, async () => "0.2.0", "v0.1.8", 0],
  ])("keeps the interface's version when %s", async (_, desktop, answer, shown, asked) => {
    if (answer) fakeCore.answers.set("app:version", answer);
    fakeCore.shell = desktop;
    renderSettings(desktop);
    await settle();
    expect(screen.getByTestId("app-version").textContent).toBe(shown);
    expect(fakeCore.called("app:version")).toHaveLength(asked);
  });

  it("checks for updates through its prop", () => {
    const onCheckUpdates = renderSettings(false);
    const button = screen.getByTestId("update-control");
    expect(button.textContent).toBe("Check for updates");
    fireEvent.click(button);
    expect(onCheckUpdates).toHaveBeenCalledTimes(1);
  });

  it("is closed by the header's update check", async () => {
    startAtLogin(false);
    render(
      <AppHeader
        keyboard={WIN60_MODEL}
        keyboards={selectableKeyboards}
        onKeyboardChange={vi.fn()}
        connected={false}
        streaming={false}
        busy={false}
        updating={false}
        desktop
        canConnect
        onConnect={vi.fn()}
        onDisconnect={vi.fn()}
        prepareInstall={vi.fn(async () => {})}
        finishInstall={vi.fn()}
      />,
    );
    fireEvent.click(screen.getByTestId("settings"));
    await settle();
    fireEvent.click(screen.getByTestId("update-control"));
    expect(screen.queryByTestId("settings-dialog")).toBeNull();
  });
});

describe("AutostartSwitch", () => {
  it("shows what the service holds, and after a toggle what it holds then", async () => {
    const service = startAtLogin(false);
    render(<AutostartSwitch desktop />);
    expect(switchBox().disabled).toBe(true);
    await settle();
    expect(switchBox().checked).toBe(false);
    expect(switchBox().disabled).toBe(false);
    expect(screen.getByText("Start when you sign in")).toBeTruthy();

    fireEvent.click(switchBox());
    expect(switchBox().disabled).toBe(true);
    await settle();
    expect(fakeCore.commands.map((call) => call.command)).toEqual([
      "autostart:is_enabled",
      "autostart:enable",
      "autostart:is_enabled",
    ]);
    expect(switchBox().checked).toBe(true);

    // A service that did not take the change: the switch shows what it really holds.
    fakeCore.answers.set("autostart:disable", async () => null);
    fireEvent.click(switchBox());
    await settle();
    expect(fakeCore.commands.at(-2)!.command).toBe("autostart:disable");
    expect(service.enabled).toBe(true);
    expect(switchBox().checked).toBe(true);
    expect(alertText()).toBeNull();
  });

  it("on a failed change shows the alert, keeps the last state, and reads again on Retry", async () => {
    startAtLogin(true);
    fakeCore.answers.set("autostart:disable", () => Promise.reject("autostart: could not remove the entry"));
    render(<AutostartSwitch desktop />);
    await settle();
    fireEvent.click(switchBox());
    await settle();
    expect(alertText()).toBe("Could not read or change the start-at-sign-in setting.Retry");
    expect(switchBox().checked).toBe(true);
    expect(switchBox().disabled).toBe(false);

    const reread = deferred<boolean>();
    fakeCore.answers.set("autostart:is_enabled", () => reread.promise);
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(alertText()).toBeNull();
    expect(switchBox().disabled).toBe(true);
    reread.resolve(false);
    await settle();
    expect(fakeCore.called("autostart:is_enabled")).toHaveLength(2);
    expect(switchBox().checked).toBe(false);
    expect(switchBox().disabled).toBe(false);
  });

  // the first read's answer -> alert
  it.each<[string, () => Promise<unknown>]>([
    ["fails", () => Promise.reject("autostart: unreadable")],
    ["is not a yes or no", async () => "yes"],
  ])("shows the alert when the first read %s", async (_, answer) => {
    fakeCore.answers.set("autostart:is_enabled", answer);
    render(<AutostartSwitch desktop />);
    await settle();
    expect(alertText()).toBe("Could not read or change the start-at-sign-in setting.Retry");
    expect(switchBox().disabled).toBe(true);
    expect(switchBox().checked).toBe(false);
  });

  it("outside the desktop shell is disabled with its note and asks nothing", async () => {
    render(<AutostartSwitch desktop={false} />);
    await settle();
    expect(switchBox().disabled).toBe(true);
    expect(screen.getByText("Only available in the desktop app.")).toBeTruthy();
    expect(fakeCore.commands).toEqual([]);
  });
});

describe("ContactLinks", () => {
  const rows = () =>
    (["tiktok", "website", "email"] as const).map((kind) => screen.getByTestId(`contact-${kind}`) as HTMLAnchorElement);

  it("shows three fixed rows, each without opener or referrer", () => {
    render(<ContactLinks />);
    expect(
      rows().map((link) => [link.textContent, link.getAttribute("href"), link.getAttribute("target"), link.rel]),
    ).toEqual([
      ["TikTok@corvessa.app", "https://www.tiktok.com/@corvessa.app", "_blank", "noopener noreferrer"],
      ["Websitecorvessa.app", "https://corvessa.app/", "_blank", "noopener noreferrer"],
      ["Emailsupport@corvessa.app", "mailto:support@corvessa.app", null, "noopener noreferrer"],
    ]);
    expect(screen.getByRole("heading").textContent).toBe("Contact");
  });

  it("inside the desktop shell asks the core to open the link, with a toast when it cannot", async () => {
    fakeCore.answers.set("open_contact_link", (args) =>
      args.kind === "email" ? Promise.reject("Unable to open external link") : Promise.resolve(null),
    );
    render(<ContactLinks />);
    const followed = rows().map((link) => fireEvent.click(link));
    await settle();
    expect(followed).toEqual([false, false, false]);
    expect(fakeCore.called("open_contact_link").map((call) => call.args)).toEqual([
      { kind: "tiktok" },
      { kind: "website" },
      { kind: "email" },
    ]);
    expect(toastErrors).toEqual(["Could not open the link. Please try again."]);
  });

  it("outside the desktop shell is followed as an ordinary link", async () => {
    fakeCore.shell = false;
    render(<ContactLinks />);
    // Whether the page cancelled the click, seen after it; jsdom does not navigate anyway.
    const cancelled: boolean[] = [];
    const observe = (event: MouseEvent) => {
      cancelled.push(event.defaultPrevented);
      event.preventDefault();
    };
    document.addEventListener("click", observe);
    try {
      for (const link of rows()) fireEvent.click(link);
    } finally {
      document.removeEventListener("click", observe);
    }
    expect(cancelled).toEqual([false, false, false]);
    await settle();
    expect(fakeCore.commands).toEqual([]);
  });
});
