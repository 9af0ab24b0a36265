import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import "./styles.css";

// The site's root is the cabinet, which sends a visitor without a session on to sign in.
if (window.location.pathname === "/") {
  window.location.replace("/cabinet/" + window.location.search + window.location.hash);
} else {
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
