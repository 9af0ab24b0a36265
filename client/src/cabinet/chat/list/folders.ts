// The list's side of chat folders: which chats a folder admits, the suggestions still missing
// and the checks before saving. Reading and saving the folders is the appearance document's
// (../appearance).
import { MAX_FOLDERS, SUGGESTED_FOLDERS, FOLDER_TITLE_MAX, type ChatFolder, type FolderChatType } from "../appearance";
import { isMuted, isUnread, type Chat } from "../model";

export type { ChatFolder, FolderChatType };
export { MAX_FOLDERS, FOLDER_TITLE_MAX };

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

export function folderTitle(title: string): string {
  return Array.from(title.trim()).slice(0, FOLDER_TITLE_MAX).join("");
}

/** A folder being saved: the title cut and not blank; null when it cannot be saved. */
export function checkedFolder(folder: ChatFolder): ChatFolder | null {
  const title = folderTitle(folder.title);
  if (title === "") return null;
  return { ...folder, title };
}

/** A new folder's blank form. */
export function blankFolder(id: string): ChatFolder {
  return {
    id,
    title: "",
    types: ["direct", "group"],
    include: [],
    exclude: [],
    excludeMuted: false,
    excludeRead: false,
    pinned: [],
  };
}
