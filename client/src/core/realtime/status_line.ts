// The connection's status line: "Ожидание сети…" at once when the browser is offline,
// "Подключение…" only after 2 s online without a connection, nothing when connected.
import { ObservableStore } from "../store";

export interface ConnectionStatusState {
  online: boolean;
  connected: boolean;
  /** "Ожидание сети…", "Подключение…" or null. */
  text: string | null;
}

export const STATUS_OFFLINE = "Ожидание сети…";
export const STATUS_CONNECTING = "Подключение…";
const CONNECTING_NOTICE_MS = 2_000;

export class StatusLine {
  readonly store: ObservableStore<ConnectionStatusState>;
  private connectingTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly online: () => boolean,
    private readonly connected: () => boolean,
  ) {
    this.store = new ObservableStore<ConnectionStatusState>({ online: online(), connected: false, text: null });
  }

  refresh(): void {
    const online = this.online();
    const connected = this.connected();
    if (online && !connected) {
      const showing = this.store.getState().text === STATUS_CONNECTING;
      if (!showing && this.connectingTimer === null) {
        this.connectingTimer = setTimeout(() => {
          this.connectingTimer = null;
          if (this.online() && !this.connected()) {
            this.store.setState({ online: true, connected: false, text: STATUS_CONNECTING });
          }
        }, CONNECTING_NOTICE_MS);
      }
      this.store.setState({ online, connected, text: showing ? STATUS_CONNECTING : null });
      return;
    }
    if (this.connectingTimer !== null) clearTimeout(this.connectingTimer);
    this.connectingTimer = null;
    this.store.setState({ online, connected, text: online ? null : STATUS_OFFLINE });
  }
}
