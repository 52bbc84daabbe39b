import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
// The host's transport is installed before anything renders, whatever the screens import.
import "./bridge/bridge";
import { AppRoot } from "./app/AppRoot";
import "./app/index.css";

const container = document.getElementById("root");
if (container) {
  createRoot(container).render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );
}
