// Quitting the program from the interface: the one registered pre-exit task (releasing the
// keyboard) gets a bounded time, then the core is asked to end the process.

export type ExitHook = () => Promise<unknown>;

// Long enough for a keyboard's release sequence; short enough that a hung device cannot keep
// the program from quitting.
export const EXIT_HOOK_LIMIT_MS = 5000;

let slot: ExitHook | undefined;

// The newest registration replaces the slot's task. Unregistering only empties the slot while it
// still holds this same task, so a stale unregister never removes a newer one.
export function registerExitHook(hook: ExitHook): () => void {
  slot = hook;
  return () => {
    if (slot === hook) slot = undefined;
  };
}

export interface ExitProcedureOptions {
  // Asks the core to end the process ("desktop_exit").
  exit: () => Promise<unknown>;
  // Called when a run begins; the caller disables whatever could start another.
  onStart?: () => void;
  // Called when the core refused to exit; the procedure can then be started again.
  onFailure: (error: unknown) => void;
}

// Waits for the hook's task or the time limit, whichever comes first. A task that fails is passed
// over: releasing the keyboard is worth a try, never a reason to stay. A hook that throws before it
// hands back a task never started that release, so the run fails and the user can try again.
async function runHook(): Promise<void> {
  const hook = slot;
  if (!hook) return;
  let timer: ReturnType<typeof setTimeout> | undefined;
  try {
    const limit = new Promise<void>((resolve) => {
      timer = setTimeout(resolve, EXIT_HOOK_LIMIT_MS);
    });
    const task = Promise.resolve(hook());
    // The hook goes on running past the limit; it simply is not waited for any longer.
    await Promise.race([task.then(undefined, () => undefined), limit]);
  } finally {
    clearTimeout(timer);
  }
}

// Single entry: a quit from the tray and one from the dialog share one run, and whichever
// starts first wins. After a refused exit it is idle again.
export class ExitProcedure {
  private running = false;

  constructor(private readonly options: ExitProcedureOptions) {}

  get isRunning(): boolean {
    return this.running;
  }

  async run(): Promise<void> {
    if (this.running) return;
    this.running = true;
    this.options.onStart?.();
    try {
      await runHook();
      await this.options.exit();
    } catch (error) {
      // On success the process ends and the run never finishes; only a hook that threw at once or
      // a refused exit gets here.
      this.running = false;
      this.options.onFailure(error);
    }
  }
}
