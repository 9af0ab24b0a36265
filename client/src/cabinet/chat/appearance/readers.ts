// What the messenger reads from the appearance document: the chat text size and the chat folders.
import { isPlainObject, type AppearanceDocument, type AppearancePatch } from "./merge";

/** Chat text sizes in pixels, by step. */
export const TEXT_SIZES = [12, 13, 14, 15, 16, 18, 20] as const;
export const DEFAULT_TEXT_SIZE_STEP = 3;

/** The chosen step; a missing, non-integer or out-of-range value counts as 3. */
export function textSizeStep(document: AppearanceDocument): number {
  const chat = document.chat;
  const step = isPlainObject(chat) ? chat.textSizeStep : undefined;
  return typeof step === "number" && Number.isInteger(step) && step >= 0 && step < TEXT_SIZES.length
    ? step
    : DEFAULT_TEXT_SIZE_STEP;
}

export function textSizePx(document: AppearanceDocument): number {
  return TEXT_SIZES[textSizeStep(document)];
}

/** The patch for choosing a step: choosing one always ends following the system's text size. */
export function textSizePatch(step: number): AppearancePatch {
  return { chat: { textSizeStep: step, systemTextSize: false } };
}

export type FolderChatType = "direct" | "group";

export interface ChatFolder {
  id: string;
  title: string;
  types?: FolderChatType[];
  include: string[];
  exclude: string[];
  excludeMuted: boolean;
  excludeRead: boolean;
  pinned: string[];
}

export const MAX_FOLDERS = 10;
export const FOLDER_TITLE_MAX = 12;
export const FOLDERS_TOO_LARGE = "Папки не помещаются: уберите из них часть чатов.";

function folder(id: string, title: string, types: FolderChatType[], extra: Partial<ChatFolder> = {}): ChatFolder {
  return { id, title, types, include: [], exclude: [], excludeMuted: false, excludeRead: false, pinned: [], ...extra };
}

/** The folders shown while the user has saved none. */
export const DEFAULT_FOLDERS: readonly ChatFolder[] = [
  folder("direct", "Личные", ["direct"]),
  folder("group", "Группы", ["group"]),
];

/** Folders offered when missing, with their descriptions. */
export const SUGGESTED_FOLDERS: readonly { folder: ChatFolder; description: string }[] = [
  {
    folder: folder("unread", "Непрочитанные", ["direct", "group"], { excludeRead: true }),
    description: "Новые сообщения из всех чатов",
  },
  { folder: folder("direct", "Личные", ["direct"]), description: "Только личные чаты" },
  { folder: folder("group", "Группы", ["group"]), description: "Только группы" },
];

function idList(value: unknown): string[] | null {
  if (value === undefined) return [];
  if (!Array.isArray(value)) return null;
  const out: string[] = [];
  for (const item of value) {
    const id = typeof item === "number" && Number.isFinite(item) ? String(item) : item;
    if (typeof id !== "string" || id === "") return null;
    if (!out.includes(id)) out.push(id);
  }
  return out;
}

/** One saved folder as the messenger uses it, or null when the entry is not a valid folder. */
export function readFolder(value: unknown): ChatFolder | null {
  if (!isPlainObject(value)) return null;
  const { id, title } = value;
  if (typeof id !== "string" || id.trim() === "" || id === "all") return null;
  if (typeof title !== "string" || title.trim() === "") return null;
  let types: FolderChatType[] | undefined;
  if (value.types !== undefined) {
    if (!Array.isArray(value.types) || value.types.some((t) => t !== "direct" && t !== "group")) return null;
    types = [...new Set(value.types as FolderChatType[])];
  }
  const include = idList(value.include);
  const exclude = idList(value.exclude);
  const pinned = idList(value.pinned);
  if (!include || !exclude || !pinned) return null;
  const result: ChatFolder = {
    id,
    title: Array.from(title.trim()).slice(0, FOLDER_TITLE_MAX).join(""),
    include,
    exclude,
    excludeMuted: value.excludeMuted === true,
    excludeRead: value.excludeRead === true,
    pinned,
  };
  if (types) result.types = types;
  return result;
}

/**
 * The chat folders: the saved ones with invalid and repeated entries skipped (at most 10), or
 * the defaults while none are saved.
 */
export function readFolders(document: AppearanceDocument): ChatFolder[] {
  const saved = isPlainObject(document.chatFolders) ? document.chatFolders.items : undefined;
  if (!Array.isArray(saved)) return DEFAULT_FOLDERS.map((f) => ({ ...f }));
  const out: ChatFolder[] = [];
  for (const entry of saved) {
    const f = readFolder(entry);
    if (!f || out.some((o) => o.id === f.id)) continue;
    out.push(f);
    if (out.length === MAX_FOLDERS) break;
  }
  return out;
}

/** The patch that saves these folders (the list replaces the saved one whole). */
export function foldersPatch(folders: readonly ChatFolder[]): AppearancePatch {
  return { chatFolders: { items: folders.slice(0, MAX_FOLDERS) } };
}
