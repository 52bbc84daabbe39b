import { cn } from "./cn";

// Placeholder root until the main screen exists: keeps the start-up look once React has mounted.
export function App() {
  return (
    <main className={cn("grid min-h-dvh place-content-center bg-[#111113] text-zinc-100")}>
      <h1 className="text-xl font-semibold">Corvessa</h1>
    </main>
  );
}
