// Chat folders as the appearance document keeps them (`chatFolders.items`): reading with invalid
// entries skipped, the defaults when none are saved, the suggested ones, the admission rule and
// the limits checked before saving.
import { isMuted, isUnread, type Chat } from "../model";

export type FolderChatType = "direct" | "group";

export interface ChatFolder {
  id: string;
  title: string;
  types?: FolderChatType[];
  include?: string[];
  exclude?: string[];
  excludeMuted?: boolean;
  excludeRead?: boolean;
  pinned?: string[];
}

export const MAX_FOLDERS = 10;
export const FOLDER_TITLE_LENGTH = 12;
export const FOLDERS_DO_NOT_FIT = "Папки не помещаются: уберите из них часть чатов.";
/** Chat ids a folder's lists may hold in all, as the settings can keep them. */
export const MAX_FOLDER_CHAT_IDS = 200;

export const DEFAULT_FOLDERS: readonly ChatFolder[] = [
  { id: "direct", title: "Личные", types: ["direct"] },
  { id: "group", title: "Группы", types: ["group"] },
];

export const SUGGESTED_FOLDERS: ReadonlyArray<{ folder: ChatFolder; description: string }> = [
  {
    folder: { id: "unread", title: "Непрочитанные", types: ["direct", "group"], excludeRead: true },
    description: "Новые сообщения из всех чатов",
  },
  { folder: { id: "direct", title: "Личные", types: ["direct"] }, description: "Только личные чаты" },
  { folder: { id: "group", title: "Группы", types: ["group"] }, description: "Только группы" },
];

const ids = (value: unknown): string[] | undefined =>
  Array.isArray(value) ? value.filter((v) => typeof v === "string" || typeof v === "number").map(String) : undefined;

export function folderTitle(title: string): string {
  return Array.from(title.trim()).slice(0, FOLDER_TITLE_LENGTH).join("");
}

/** One stored folder, or null when it is not valid. */
export function readFolder(value: unknown): ChatFolder | null {
  if (!value || typeof value !== "object") return null;
  const raw = value as Record<string, unknown>;
  if (typeof raw.id !== "string" || raw.id === "" || raw.id === "all") return null;
  if (typeof raw.title !== "string") return null;
  const title = folderTitle(raw.title);
  if (title === "") return null;
  const types = Array.isArray(raw.types)
    ? raw.types.filter((t): t is FolderChatType => t === "direct" || t === "group")
    : undefined;
  return {
    id: raw.id,
    title,
    types,
    include: ids(raw.include),
    exclude: ids(raw.exclude),
    excludeMuted: raw.excludeMuted === true,
    excludeRead: raw.excludeRead === true,
    pinned: ids(raw.pinned),
  };
}

/** The saved folders (invalid and repeated ids skipped), or the defaults when none are saved. */
export function readFolders(items: unknown): ChatFolder[] {
  if (!Array.isArray(items) || items.length === 0) return DEFAULT_FOLDERS.map((f) => ({ ...f }));
  const out: ChatFolder[] = [];
  const seen = new Set<string>();
  for (const item of items) {
    const folder = readFolder(item);
    if (!folder || seen.has(folder.id)) continue;
    seen.add(folder.id);
    out.push(folder);
  }
  return out.slice(0, MAX_FOLDERS);
}

/** Suggestions whose id is not among the folders yet. */
export function missingSuggestions(folders: readonly ChatFolder[]) {
  const have = new Set(folders.map((f) => f.id));
  return SUGGESTED_FOLDERS.filter((s) => !have.has(s.folder.id));
}

export function admits(folder: ChatFolder, chat: Chat, now = Date.now()): boolean {
  if (folder.exclude?.includes(chat.id)) return false;
  if (folder.include?.includes(chat.id) || folder.pinned?.includes(chat.id)) return true;
  if (chat.archived) return false;
  if (folder.excludeRead && !isUnread(chat)) return false;
  if (folder.excludeMuted && isMuted(chat, now)) return false;
  const type: FolderChatType = chat.type === "group" ? "group" : "direct";
  return !!folder.types?.includes(type);
}

/** Whether the settings can hold these folders. */
export function fits(folders: readonly ChatFolder[]): boolean {
  if (folders.length > MAX_FOLDERS) return false;
  let total = 0;
  for (const f of folders) total += (f.include?.length ?? 0) + (f.exclude?.length ?? 0) + (f.pinned?.length ?? 0);
  return total <= MAX_FOLDER_CHAT_IDS;
}

/** A folder being saved: the title cut and not blank; null when it cannot be saved. */
export function checkedFolder(folder: ChatFolder): ChatFolder | null {
  const title = folderTitle(folder.title);
  if (title === "") return null;
  return { ...folder, title };
}
