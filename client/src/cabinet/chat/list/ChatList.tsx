// The messenger's chat list ("/cabinet/chat/"): the header with the connection status and the
// appearance menu, the search box (chats by title, colleagues to start a direct chat with), the
// folder tabs, the archive row and the rows. Opening a row goes to the open chat's address.
import { useEffect, useMemo, useState } from "react";
import type { CabinetScreen } from "../../../core/cabinet";
import { useConnectionStatus } from "../../../core/realtime";
import { useStore } from "../../../core/store";
import { Button, Dropdown, Input, Modal, Tabs, VirtualList, type MenuProps } from "../../../core/ui";
import { chatApi, type Colleague } from "../api";
import { isMuted, MUTE_DURATIONS, sameUser, SYSTEM_USER_ID, type Chat } from "../model";
import { chatModule, currentUserId } from "../module";
import { ChatRow } from "./ChatRow";
import { FolderEditor } from "./FolderEditor";
import type { ChatFolder } from "./folders";
import { displayOrder, isPinnedIn, pageTitle, searchChats, titleCount, unreadChats, type ListView } from "./order";
import {
  startAppearance,
  TEXT_SIZES,
  useChatFolders,
  useSendKey,
  useTextSizePx,
  useTextSizeStep,
  type SendKey,
} from "../appearance";
import "./list.css";

export const OPEN_CHAT_FAILED = "Не удалось открыть чат.";
const SEND_KEY_LABELS: Record<SendKey, string> = { enter: "Enter", "mod-enter": "Ctrl + Enter" };
const viewAddress = (id: string) => `/cabinet/chat/view/?id=${encodeURIComponent(id)}`;

function rowMenu(chat: Chat, view: ListView): MenuProps["items"] {
  const muted = isMuted(chat);
  return [
    { key: "pin", label: isPinnedIn(chat, view) ? "Открепить" : "Закрепить" },
    { key: "archive", label: chat.archived ? "Вернуть из архива" : "В архив" },
    muted
      ? { key: "unmute", label: "Включить звук" }
      : {
          key: "mute",
          label: "Без звука",
          children: MUTE_DURATIONS.map((d, i) => ({ key: `mute:${i}`, label: d.label })),
        },
    chat.unreadCount > 0 || chat.markedUnread
      ? { key: "read", label: "Отметить прочитанным" }
      : { key: "unread", label: "Отметить непрочитанным" },
    { type: "divider" },
    { key: "delete", label: "Удалить чат", danger: true },
  ];
}

export const ChatListScreen: CabinetScreen = (props) => {
  const { list } = chatModule();
  const chats = useStore(list.state, (s) => s.chats);
  const error = useStore(list.state, (s) => s.error);
  const loaded = useStore(list.state, (s) => s.loaded);
  const presence = useStore(list.state, (s) => s.presence);
  const archiveRow = useStore(list.state, (s) => s.archive);
  const limitDialog = useStore(list.state, (s) => s.limitDialog);
  const appearance = startAppearance();
  const folders = useChatFolders();
  const textSize = useTextSizePx();
  const textStep = useTextSizeStep();
  const sendKey = useSendKey();
  const status = useConnectionStatus();
  const me = currentUserId();
  const [tab, setTab] = useState("all");
  const [archive, setArchive] = useState(false);
  const [query, setQuery] = useState("");
  const [colleagues, setColleagues] = useState<Colleague[] | null>(null);
  const [editor, setEditor] = useState<{ editing: ChatFolder | null } | null>(null);
  const [openError, setOpenError] = useState<string | null>(null);

  const count = titleCount(chats);
  useEffect(() => {
    if (!props.active) return;
    // After the cabinet's own title for the tab.
    const timer = setTimeout(() => {
      document.title = pageTitle(count);
    }, 0);
    return () => clearTimeout(timer);
  }, [props.active, count]);

  useEffect(() => {
    if (query.trim() === "" || colleagues !== null) return;
    let live = true;
    chatApi.colleagues().then(
      (list) => live && setColleagues(list),
      () => live && setColleagues([]),
    );
    return () => {
      live = false;
    };
  }, [query, colleagues]);

  const folder = folders.find((f) => f.id === tab) ?? null;
  const view: ListView = useMemo(
    () => (archive ? { kind: "archive" } : folder ? { kind: "folder", folder } : { kind: "main" }),
    [archive, folder],
  );
  const rows = useMemo(() => searchChats(displayOrder(chats, view), query), [chats, view, query]);
  const archived = chats.filter((c) => c.archived);

  const matches = useMemo(() => {
    const q = query.trim().toLowerCase();
    if (!q || !colleagues) return [];
    const withChat = new Set<string>();
    for (const c of chats)
      if (c.type === "direct")
        for (const p of c.participants ?? []) if (!sameUser(p.userId, me)) withChat.add(String(p.userId));
    return colleagues.filter(
      (c) =>
        !sameUser(c.id, me) &&
        !sameUser(c.id, SYSTEM_USER_ID) &&
        !withChat.has(c.id) &&
        (c.name.toLowerCase().includes(q) || (c.login ?? "").toLowerCase().includes(q)),
    );
  }, [colleagues, query, chats, me]);

  const openColleague = async (colleague: Colleague) => {
    setOpenError(null);
    try {
      let chat: Chat;
      try {
        chat = await chatApi.direct(colleague.id);
      } catch (error) {
        if ((error as { status?: number }).status !== 404) throw error;
        chat = await chatApi.createDirect(colleague.id);
      }
      list.add(chat);
      setQuery("");
      props.navigate(viewAddress(chat.id));
    } catch (error) {
      const message = (error as { message?: string }).message;
      setOpenError(message && !/^Ошибка запроса/.test(message) ? message : OPEN_CHAT_FAILED);
    }
  };

  const onRowMenu = (chat: Chat, key: string) => {
    if (key === "pin") {
      if (view.kind === "folder") {
        const pinned = view.folder.pinned ?? [];
        const next = pinned.includes(chat.id) ? pinned.filter((id) => id !== chat.id) : [...pinned, chat.id];
        if (next.length > 5 && !pinned.includes(chat.id)) {
          list.state.setState({ limitDialog: "Не больше 5 закрепленных" });
          return;
        }
        appearance.store.saveFolders(folders.map((f) => (f.id === view.folder.id ? { ...f, pinned: next } : f)));
      } else void list.togglePin(chat.id);
    } else if (key === "archive") void list.setArchived(chat.id, !chat.archived);
    else if (key === "unmute") void list.mute(chat.id, false);
    else if (key.startsWith("mute:"))
      void list.mute(chat.id, true, MUTE_DURATIONS[Number(key.slice(5))]?.seconds ?? null);
    else if (key === "read") void list.markRead(chat.id);
    else if (key === "unread") void list.markUnread(chat.id);
    else if (key === "delete") void list.remove(chat.id);
  };

  const openSaved = async () => {
    const chat = await list.openSaved();
    if (chat) props.navigate(viewAddress(chat.id));
  };

  const dark = appearance.theme.theme() === "dark";
  const appearanceMenu: MenuProps["items"] = [
    { key: "theme", label: dark ? "Светлая тема" : "Тёмная тема" },
    {
      key: "size",
      label: "Размер текста",
      children: TEXT_SIZES.map((px, step) => ({
        key: `size:${step}`,
        label: `${px} px${step === textStep ? " ✓" : ""}`,
      })),
    },
    {
      key: "send",
      label: "Отправка сообщений",
      children: (Object.keys(SEND_KEY_LABELS) as SendKey[]).map((k) => ({
        key: `send:${k}`,
        label: SEND_KEY_LABELS[k] + (sendKey === k ? " ✓" : ""),
      })),
    },
    { type: "divider" },
    { key: "folder:new", label: "Новая папка" },
    ...(folder
      ? [
          { key: "folder:edit", label: "Изменить папку" },
          { key: "folder:delete", label: "Удалить папку", danger: true },
        ]
      : []),
  ];
  const onAppearance = (key: string) => {
    const [group, value] = key.split(":");
    if (key === "theme") appearance.theme.toggle();
    else if (group === "size") appearance.store.setTextSizeStep(Number(value));
    else if (group === "send") appearance.device.setSendKey(value as SendKey);
    else if (key === "folder:new") setEditor({ editing: null });
    else if (key === "folder:edit" && folder) setEditor({ editing: folder });
    else if (key === "folder:delete" && folder) {
      appearance.store.saveFolders(folders.filter((f) => f.id !== folder.id));
      setTab("all");
    }
  };

  const tabs = [
    { key: "all", label: labelWithCount("Все", unreadChats(chats, { kind: "main" })) },
    ...folders.map((f) => ({
      key: f.id,
      label: labelWithCount(f.title, unreadChats(chats, { kind: "folder", folder: f })),
    })),
  ];

  return (
    <section className="chat-list" style={{ fontSize: textSize }} aria-label="Чаты">
      <header className="chat-list__header">
        <div>
          <h2 className="chat-list__title">{archive ? "Архив" : "Чаты"}</h2>
          {status ? (
            <div className="chat-list__status" role="status">
              {status}
            </div>
          ) : null}
        </div>
        <div className="chat-list__tools">
          {archive ? <Button onClick={() => setArchive(false)}>Назад</Button> : null}
          <Button onClick={() => void openSaved()}>Избранное</Button>
          <Dropdown trigger={["click"]} menu={{ items: appearanceMenu, onClick: (info) => onAppearance(info.key) }}>
            <Button aria-label="Настройки списка">☰</Button>
          </Dropdown>
        </div>
      </header>
      <Input.Search
        allowClear
        placeholder="Поиск"
        aria-label="Поиск чатов и сотрудников"
        value={query}
        onChange={(e) => setQuery(e.target.value)}
      />
      {!archive ? <Tabs activeKey={tab} onChange={setTab} items={tabs} size="small" /> : null}
      {error ? (
        <div className="chat-list__error" role="alert">
          {error}
        </div>
      ) : null}
      {openError ? (
        <div className="chat-list__error" role="alert">
          {openError}
        </div>
      ) : null}
      {!archive && tab === "all" && archived.length > 0 && !archiveRow.hidden ? (
        <div
          className="chat-archive-row"
          role="button"
          tabIndex={0}
          onClick={() => setArchive(true)}
          onKeyDown={(e) => e.key === "Enter" && setArchive(true)}
        >
          <span>Архив{archiveRow.minimized ? "" : ` · ${archived.length}`}</span>
          <Dropdown
            trigger={["click"]}
            menu={{
              items: [
                { key: "min", label: archiveRow.minimized ? "Развернуть" : "Свернуть" },
                { key: "hide", label: "Скрыть" },
              ],
              onClick: (info) => {
                info.domEvent.stopPropagation();
                if (info.key === "min") list.setArchiveRow({ minimized: !archiveRow.minimized });
                else list.setArchiveRow({ hidden: true });
              },
            }}
          >
            <Button type="text" size="small" aria-label="Действия с архивом" onClick={(e) => e.stopPropagation()}>
              ⋯
            </Button>
          </Dropdown>
        </div>
      ) : null}
      {rows.length === 0 && loaded && !query ? <div className="chat-list__empty">Чатов пока нет</div> : null}
      <div className="chat-list__rows">
        <VirtualList
          aria-label="Список чатов"
          items={rows}
          estimateSize={64}
          height="max(320px, calc(100vh - 280px))"
          getKey={(c) => c.id}
          renderItem={(chat) => {
            const peer = chat.type === "direct" ? chat.participants?.find((p) => !sameUser(p.userId, me)) : undefined;
            return (
              <ChatRow
                chat={chat}
                me={me}
                online={!!(peer && presence[String(peer.userId)]?.online)}
                pinned={isPinnedIn(chat, view)}
                muted={isMuted(chat)}
                menu={rowMenu(chat, view)}
                onMenu={(key) => onRowMenu(chat, key)}
                onOpen={() => {
                  list.opened(chat.id);
                  props.navigate(viewAddress(chat.id));
                }}
              />
            );
          }}
        />
      </div>
      {matches.length > 0 ? (
        <div className="chat-list__people" aria-label="Сотрудники">
          <h3>Сотрудники</h3>
          {matches.map((c) => (
            <button key={c.id} type="button" className="chat-person" onClick={() => void openColleague(c)}>
              {c.name}
            </button>
          ))}
        </div>
      ) : null}
      <Modal
        open={limitDialog !== null}
        title={limitDialog}
        onOk={() => list.closeLimitDialog()}
        onCancel={() => list.closeLimitDialog()}
        okText="Понятно"
        cancelButtonProps={{ style: { display: "none" } }}
      >
        Открепите один из чатов, чтобы закрепить этот.
      </Modal>
      {editor ? (
        <FolderEditor
          folders={folders}
          editing={editor.editing}
          chats={chats}
          onSave={(next) => appearance.store.saveFolders(next)}
          onClose={() => setEditor(null)}
        />
      ) : null}
    </section>
  );
};

function labelWithCount(title: string, n: number): string {
  return n > 0 ? `${title} ${n}` : title;
}
