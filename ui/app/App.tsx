import { Toaster } from "../kit";

// Placeholder root until the main screen exists: keeps the start-up look once React has mounted,
// and carries the one toaster.
export function App() {
  return (
    <>
      <main className="grid min-h-dvh place-content-center bg-[#111113] text-zinc-100">
        <h1 className="text-xl font-semibold">Corvessa</h1>
      </main>
      <Toaster />
    </>
  );
}
