// What each list looked like when the user left it (search, filters, scroll) and which list
// was the last one, so the ticket page can lead back to it as it was. Kept for the page's life.
import { ObservableStore } from "../../../core/store";
import type { ChosenFilter, ListKind } from "./model";

export interface ListView {
  query: string;
  filters: ChosenFilter[];
  scroll: number;
}

export interface ListMemory {
  last: ListKind | null;
  views: Partial<Record<ListKind, ListView>>;
}

export const EMPTY_VIEW: ListView = { query: "", filters: [], scroll: 0 };

export const listMemory = new ObservableStore<ListMemory>({ last: null, views: {} });

export const LIST_PATHS: Record<ListKind, string> = {
  active: "/cabinet/tickets/",
  proposed: "/cabinet/tickets/proposed/",
  history: "/cabinet/tickets/history/",
};

export const LIST_HEADINGS: Record<ListKind, string> = {
  active: "Заявки",
  history: "История заявок",
  proposed: "Предложенные заявки",
};

export function rememberList(kind: ListKind): void {
  if (listMemory.getState().last !== kind) listMemory.setState({ last: kind });
}

export function rememberView(kind: ListKind, change: Partial<ListView>): void {
  const views = listMemory.getState().views;
  listMemory.setState({ views: { ...views, [kind]: { ...(views[kind] ?? EMPTY_VIEW), ...change } } });
}

export function viewOf(kind: ListKind): ListView {
  return listMemory.getState().views[kind] ?? EMPTY_VIEW;
}
