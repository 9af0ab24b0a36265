// Creating and editing a chat folder: title (12 characters, not blank), chat types, chats always
// in or always out, and the muted and read switches. At most 10 folders; what the settings cannot
// hold is refused with a message before saving.
import { useState } from "react";
import { Alert, Checkbox, Input, Modal, Select, Switch } from "../../../core/ui";
import type { Chat } from "../model";
import { FOLDERS_TOO_LARGE } from "../appearance";
import {
  blankFolder,
  checkedFolder,
  FOLDER_TITLE_MAX,
  MAX_FOLDERS,
  missingSuggestions,
  type ChatFolder,
  type FolderChatType,
} from "./folders";

export interface FolderEditorProps {
  folders: ChatFolder[];
  /** The folder being edited, or null for a new one. */
  editing: ChatFolder | null;
  chats: Chat[];
  /** False when the settings cannot hold the folders (nothing was saved). */
  onSave: (folders: ChatFolder[]) => boolean;
  onClose: () => void;
}

const newId = () => `f${Date.now().toString(36)}${Math.random().toString(36).slice(2, 6)}`;

export function FolderEditor(props: FolderEditorProps) {
  const [draft, setDraft] = useState<ChatFolder>(props.editing ?? blankFolder(newId()));
  const [error, setError] = useState<string | null>(null);
  const chatOptions = props.chats.map((c) => ({ value: c.id, label: c.title }));
  const set = (patch: Partial<ChatFolder>) => setDraft((d) => ({ ...d, ...patch }));
  const suggestions = props.editing ? [] : missingSuggestions(props.folders);

  const save = (folder: ChatFolder) => {
    const checked = checkedFolder(folder);
    if (!checked) {
      setError("Введите название папки.");
      return;
    }
    const next = props.editing
      ? props.folders.map((f) => (f.id === checked.id ? checked : f))
      : [...props.folders, checked];
    if (next.length > MAX_FOLDERS) {
      setError(`Не больше ${MAX_FOLDERS} папок.`);
      return;
    }
    if (!props.onSave(next)) {
      setError(FOLDERS_TOO_LARGE);
      return;
    }
    props.onClose();
  };

  const toggleType = (type: FolderChatType, on: boolean) => {
    const types = new Set(draft.types ?? []);
    if (on) types.add(type);
    else types.delete(type);
    set({ types: [...types] });
  };

  return (
    <Modal
      open
      title={props.editing ? "Изменить папку" : "Новая папка"}
      okText="Сохранить"
      cancelText="Отмена"
      onOk={() => save(draft)}
      onCancel={props.onClose}
    >
      {suggestions.length > 0 ? (
        <div className="chat-folders__suggested" aria-label="Рекомендуемые папки">
          {suggestions.map((s) => (
            <button key={s.folder.id} type="button" className="chat-folders__suggestion" onClick={() => save(s.folder)}>
              <strong>{s.folder.title}</strong>
              <span>{s.description}</span>
            </button>
          ))}
        </div>
      ) : null}
      <label className="chat-form__field">
        Название
        <Input
          aria-label="Название папки"
          value={draft.title}
          maxLength={FOLDER_TITLE_MAX}
          onChange={(e) => set({ title: e.target.value })}
        />
      </label>
      <div className="chat-form__field">
        <Checkbox checked={draft.types?.includes("direct")} onChange={(e) => toggleType("direct", e.target.checked)}>
          Личные чаты
        </Checkbox>
        <Checkbox checked={draft.types?.includes("group")} onChange={(e) => toggleType("group", e.target.checked)}>
          Группы
        </Checkbox>
      </div>
      <label className="chat-form__field">
        Всегда показывать
        <Select
          mode="multiple"
          aria-label="Всегда показывать"
          options={chatOptions}
          value={draft.include}
          onChange={(include: string[]) => set({ include })}
        />
      </label>
      <label className="chat-form__field">
        Никогда не показывать
        <Select
          mode="multiple"
          aria-label="Никогда не показывать"
          options={chatOptions}
          value={draft.exclude}
          onChange={(exclude: string[]) => set({ exclude })}
        />
      </label>
      <div className="chat-form__field">
        <Switch checked={!!draft.excludeMuted} onChange={(excludeMuted) => set({ excludeMuted })} /> Без чатов без звука
      </div>
      <div className="chat-form__field">
        <Switch checked={!!draft.excludeRead} onChange={(excludeRead) => set({ excludeRead })} /> Без прочитанных
      </div>
      {error ? <Alert type="error" message={error} showIcon /> : null}
    </Modal>
  );
}
