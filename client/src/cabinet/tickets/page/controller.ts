// The ticket page's state and operations, away from drawing: the shown copy and its load, one
// outcome line, the report composer, the open dialog, and the actions. The page draws from
// `state`; tests drive it without React.
import { failureText } from "../../../core/api";
import { ObservableStore } from "../../../core/store";
import type { TicketsApi } from "../api";
import { timeOf, type Ticket } from "../model";
import type { TicketStore } from "../store";
import {
  ACTION_TEXTS,
  TicketActions,
  finishProblem,
  type ChangeInput,
  type GuardedAction,
  type Me,
} from "../lifecycle";

export const LOAD_FAILED = "Не удалось загрузить заявку.";
export const ACCEPTED = "Заявка принята в работу";
export const ACCEPT_FAILED_TEXT = "Не удалось взять заявку в работу.";
export const UPLOAD_FAILED = "Не удалось загрузить файлы.";
export const SAVED = "Изменения сохранены";
export const SAVE_FAILED = "Не удалось сохранить изменения.";
export const DELETE_FAILED = "Не удалось удалить заявку.";

/** One outcome line at a time: the last action's success or failure. */
export type Outcome = { kind: "success" | "failure"; text: string } | null;
export type PageDialog = "finish" | "archive" | "unarchive" | "pause" | "edit" | "uk" | null;

export interface TicketPageState {
  id: string;
  /** The copy the page loaded or an action answered; the store's copy wins when newer. */
  fetched: Ticket | null;
  loadError: string;
  stale: boolean;
  busy: boolean;
  outcome: Outcome;
  text: string;
  files: File[];
  dialog: PageDialog;
  pauseError: string;
}

export interface TicketPageDeps {
  api: Pick<TicketsApi, "get" | "update" | "remove">;
  store: Pick<TicketStore, "upsertFromServer" | "removeTickets" | "isLocal"> & {
    state: { getState(): { list: readonly Ticket[] } };
  };
  /** Uploads one report file and gives the reference to store on the ticket. */
  upload: (file: File) => Promise<string>;
}

const initial = (id: string): TicketPageState => ({
  id,
  fetched: null,
  loadError: "",
  stale: false,
  busy: false,
  outcome: null,
  text: "",
  files: [],
  dialog: null,
  pauseError: "",
});

/** The newer of two copies by `updatedAt`. */
export function newer(a: Ticket | undefined | null, b: Ticket | undefined | null): Ticket | null {
  if (!a) return b ?? null;
  if (!b) return a;
  return timeOf(b.updatedAt) > timeOf(a.updatedAt) ? b : a;
}

function successText(action: GuardedAction, input: ChangeInput): string {
  if (action === "repair" || action === "pause")
    return input.repair ? ACTION_TEXTS.repair.success : ACTION_TEXTS.pause.success;
  return ACTION_TEXTS[action].success;
}

export class TicketPageController {
  readonly state = new ObservableStore<TicketPageState>(initial(""));
  private readonly actions: TicketActions;
  // Raised whenever another ticket opens: late answers for the previous one are dropped.
  private generation = 0;

  constructor(private readonly deps: TicketPageDeps) {
    this.actions = new TicketActions({ api: deps.api, store: deps.store });
  }

  /** Shows another ticket: everything of the previous one goes. */
  open(id: string): void {
    this.generation++;
    this.actions.open(id || null);
    this.state.setState(initial(id));
    if (id && !this.deps.store.isLocal(id)) void this.load();
  }

  async load(): Promise<void> {
    const { id } = this.state.getState();
    const mine = ++this.generation;
    try {
      const answer = await this.deps.api.get(id);
      if (mine !== this.generation) return;
      this.deps.store.upsertFromServer(answer);
      this.state.setState({ fetched: answer, loadError: "", stale: false });
    } catch (error) {
      if (mine !== this.generation) return;
      const status = (error as { status?: number }).status;
      const held = this.deps.store.state.getState().list.some((t) => t.id === id);
      const refused = status === 403 || status === 404;
      // Without a copy yet the error shows; the device copy may still arrive (a page opened
      // offline), and then it shows under the stale notice.
      if (!held || refused) this.state.setState({ loadError: failureText(error, LOAD_FAILED), stale: !refused });
      else this.state.setState({ stale: true });
    }
  }

  setText(text: string): void {
    this.state.setState({ text });
  }

  setFiles(files: File[]): void {
    this.state.setState({ files });
  }

  openDialog(dialog: PageDialog): void {
    this.state.setState(dialog === "pause" ? { dialog, pauseError: "" } : { dialog });
  }

  closeDialog(): void {
    this.state.setState({ dialog: null });
  }

  dismissOutcome(): void {
    this.state.setState({ outcome: null });
  }

  private succeed(answer: Ticket, text: string): void {
    this.state.setState({ fetched: answer, outcome: { kind: "success", text }, busy: false });
  }

  private fail(text: string): void {
    this.state.setState({ outcome: { kind: "failure", text }, busy: false });
  }

  /** Runs a guarded change; true when the server took it. */
  async run(
    action: GuardedAction,
    ticket: Ticket,
    me: Me,
    input: ChangeInput = {},
    inDialog = false,
  ): Promise<boolean> {
    const mine = this.generation;
    this.state.setState({ busy: true, outcome: null, pauseError: "" });
    try {
      const answer = await this.actions.run(action, ticket.id, me, input);
      if (mine === this.generation) this.succeed(answer, successText(action, input));
      return true;
    } catch (error) {
      if (mine !== this.generation) return false;
      const text = failureText(error, ACTION_TEXTS[action].failure ?? "");
      if (inDialog) this.state.setState({ pauseError: text, busy: false });
      else this.fail(text);
      return false;
    }
  }

  async accept(ticket: Ticket, me: Me): Promise<void> {
    const mine = this.generation;
    this.state.setState({ busy: true, outcome: null });
    try {
      const answer = await this.actions.accept(ticket, me);
      if (mine === this.generation) this.succeed(answer, ACCEPTED);
    } catch (error) {
      if (mine === this.generation) this.fail(failureText(error, ACCEPT_FAILED_TEXT));
    }
  }

  /** Checks the finish rules before the confirmation opens. */
  startFinish(ticket: Ticket): void {
    const { text, files } = this.state.getState();
    const problem = finishProblem(ticket, text, files.length);
    if (problem) this.fail(problem);
    else this.state.setState({ outcome: null, dialog: "finish" });
  }

  private async uploadAll(): Promise<string[] | null> {
    const refs: string[] = [];
    try {
      for (const f of this.state.getState().files) refs.push(await this.deps.upload(f));
      return refs;
    } catch (error) {
      this.fail(failureText(error, UPLOAD_FAILED));
      return null;
    }
  }

  async finish(ticket: Ticket, me: Me): Promise<void> {
    this.state.setState({ dialog: null, outcome: null });
    const refs = await this.uploadAll();
    if (!refs) return;
    if (await this.run("finish", ticket, me, { text: this.state.getState().text, files: refs }))
      this.state.setState({ text: "", files: [] });
  }

  async addToReport(ticket: Ticket, me: Me): Promise<void> {
    this.state.setState({ outcome: null });
    const refs = await this.uploadAll();
    if (!refs) return;
    const { text } = this.state.getState();
    const ok = text.trim()
      ? await this.run("report", ticket, me, { text, files: refs })
      : await this.run("attach", ticket, me, { files: refs });
    if (ok) this.state.setState({ text: "", files: [] });
  }

  /** The edit dialog's save; fails with a text ready to show in the dialog. */
  async saveEdit(ticket: Ticket, fields: Record<string, unknown>): Promise<void> {
    let answer: Ticket;
    try {
      answer = await this.deps.api.update(ticket.id, fields);
    } catch (error) {
      throw new Error(failureText(error, SAVE_FAILED));
    }
    this.deps.store.upsertFromServer(answer);
    this.succeed(answer, SAVED);
  }

  async remove(ticket: Ticket): Promise<void> {
    try {
      await this.deps.api.remove(ticket.id);
    } catch (error) {
      throw new Error(failureText(error, DELETE_FAILED));
    }
    this.deps.store.removeTickets([ticket.id]);
  }
}
