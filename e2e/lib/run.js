// Runs the end-to-end files in parallel, each in its own process with its own server, data
// folder, port and browser. ORVEX_E2E_JOBS sets how many at once (default: the processors this
// process may use, at least 2, since most of a flow's time is spent waiting on the page).
import { spawn } from "node:child_process";
import { availableParallelism } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const folder = join(dirname(fileURLToPath(import.meta.url)), "..");
const asked = Number.parseInt(process.env.ORVEX_E2E_JOBS ?? "", 10);
const jobs = Number.isInteger(asked) && asked > 0 ? asked : Math.max(2, availableParallelism());
const files = process.argv.slice(2);

const child = spawn(
  process.execPath,
  ["--experimental-websocket", "--test", `--test-concurrency=${jobs}`, ...(files.length ? files : ["tests/"])],
  { cwd: folder, stdio: "inherit" },
);
child.on("exit", (code, signal) => process.exit(signal ? 1 : (code ?? 1)));
for (const name of ["SIGINT", "SIGTERM"]) process.on(name, () => child.kill(name));
