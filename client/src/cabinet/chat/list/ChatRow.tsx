// One row of the chat list: picture, title, the last message, time, marks and unread badge.
// The picture comes through the chat media loader (kind "avatar", at the row's visibility), so
// rows on screen load first and a picture seen once comes from memory or the disk cache.
import { useRef } from "react";
import { fileUrl } from "../../../core/api";
import { Avatar, Badge, Button, Dropdown, type MenuProps } from "../../../core/ui";
import { lookupMedia, useMediaFile } from "../media";
import { miniThumbSrc, previewLabel, sameUser, type Chat } from "../model";

export interface ChatRowProps {
  chat: Chat;
  me: string | null;
  online: boolean;
  pinned: boolean;
  muted: boolean;
  menu: MenuProps["items"];
  onMenu: (key: string) => void;
  onOpen: () => void;
}

function timeLabel(iso: string | undefined, now = new Date()): string {
  if (!iso) return "";
  const at = new Date(iso);
  if (Number.isNaN(at.getTime())) return "";
  const sameDay = at.toDateString() === now.toDateString();
  return sameDay
    ? at.toLocaleTimeString("ru-RU", { hour: "2-digit", minute: "2-digit" })
    : at.toLocaleDateString("ru-RU", { day: "2-digit", month: "2-digit" });
}

/** The row's picture: the chat's own, else (a direct chat) the colleague's avatar. */
export function rowPictureRef(chat: Chat, me: string | null): string | null {
  if (chat.imageUrl) return chat.imageUrl;
  if (chat.type !== "direct") return null;
  return chat.participants?.find((p) => !sameUser(p.userId, me))?.avatarUrl ?? null;
}

/** The tiny thumbnail of the last photo or video, else the photo itself when the loader holds it. */
function rowThumb(chat: Chat): string | null {
  const mini = miniThumbSrc(chat.lastMessageMiniThumb);
  if (mini) return mini;
  if (chat.lastMessageMediaType !== "image" || !chat.lastMessageAttachmentUrl) return null;
  const address = fileUrl(chat.lastMessageAttachmentUrl);
  return address ? lookupMedia(address) : null;
}

export function ChatRow(props: ChatRowProps) {
  const { chat } = props;
  const element = useRef<HTMLDivElement>(null);
  const thumb = rowThumb(chat);
  const { state: pictureState } = useMediaFile(fileUrl(rowPictureRef(chat, props.me)), {
    auto: true,
    element,
    kind: "avatar",
  });
  const picture = pictureState.status === "done" ? pictureState.url : undefined;
  const mine = sameUser(chat.lastSenderId, props.me);
  const preview = previewLabel(chat.lastMessageText);
  const unread = chat.unreadCount > 0 ? chat.unreadCount : chat.markedUnread ? " " : 0;
  return (
    <div
      ref={element}
      className="chat-row"
      data-chat-id={chat.id}
      data-title={chat.title}
      onClick={props.onOpen}
      onKeyDown={(e) => {
        if (e.key === "Enter") props.onOpen();
      }}
      tabIndex={0}
    >
      <Badge dot={props.online} color="green" offset={[-4, 36]}>
        <Avatar size={44} src={picture}>
          {chat.title.slice(0, 1).toUpperCase()}
        </Avatar>
      </Badge>
      <div className="chat-row__body">
        <div className="chat-row__top">
          <span className="chat-row__title">{chat.title}</span>
          {props.muted ? (
            <span className="chat-row__mark" aria-label="Без звука">
              🔕
            </span>
          ) : null}
          {props.pinned ? (
            <span className="chat-row__mark" aria-label="Закреплён">
              📌
            </span>
          ) : null}
          <span className="chat-row__time">{timeLabel(chat.lastMessageAt)}</span>
        </div>
        <div className="chat-row__bottom">
          {thumb ? <img className="chat-row__thumb" src={thumb} alt="" /> : null}
          <span className="chat-row__preview">
            {mine && preview ? "Вы: " : ""}
            {preview}
          </span>
          {unread ? (
            <span
              className={"chat-row__badge" + (props.muted ? " chat-row__badge--muted" : "")}
              data-testid="chat-unread"
            >
              {unread}
            </span>
          ) : null}
        </div>
      </div>
      <Dropdown
        trigger={["click"]}
        menu={{
          items: props.menu,
          onClick: (info) => {
            info.domEvent.stopPropagation();
            props.onMenu(info.key);
          },
        }}
      >
        <Button type="text" size="small" aria-label="Действия с чатом" onClick={(e) => e.stopPropagation()}>
          ⋯
        </Button>
      </Dropdown>
    </div>
  );
}
