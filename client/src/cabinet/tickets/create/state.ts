// Whether the create dialog is open and which failed ticket it corrects; shared by every screen
// that opens it (the sidebar, the active list, a failed ticket's "Исправить").
import { ObservableStore } from "../../../core/store";

export interface CreateDialogState {
  open: boolean;
  /** The outbox id being corrected; null for a new ticket. */
  correctId: string | null;
  /** Bumped on every opening so the form starts afresh. */
  session: number;
}

export const createDialog = new ObservableStore<CreateDialogState>({ open: false, correctId: null, session: 0 });

export function openCreateDialog(correctId: string | null = null): void {
  const s = createDialog.getState();
  createDialog.setState({ open: true, correctId, session: s.session + 1 });
}

export function closeCreateDialog(): void {
  createDialog.setState({ open: false, correctId: null });
}
