// Screen bindings of the connection: the connected flag and the status line.
import { useStore } from "../store";
import { getRealtimeConnection } from "./page";

export function useRealtimeConnected(): boolean {
  return useStore(getRealtimeConnection().state, (state) => state.connected);
}

/** "Ожидание сети…", "Подключение…" or null. */
export function useConnectionStatus(): string | null {
  return useStore(getRealtimeConnection().status, (state) => state.text);
}
