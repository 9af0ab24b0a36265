// The messenger's calls to the API server. Records that come back have their ids as strings.
import { apiClient } from "../../core/api";
import { normalizeChat, normalizeMessage, type Chat, type ChatMessage } from "./model";

export interface Colleague {
  id: string;
  name: string;
  login?: string | null;
  avatarUrl?: string | null;
}

export type PresenceMap = Record<string, { online: boolean; lastSeen: string | null }>;

function chats(answer: unknown): Chat[] {
  return Array.isArray(answer) ? (answer as Chat[]).map(normalizeChat) : [];
}

const path = (id: string) => `/chats/${encodeURIComponent(id)}`;

export const chatApi = {
  async list(): Promise<Chat[]> {
    return chats(await apiClient.get("/chats"));
  },
  async get(id: string): Promise<Chat> {
    return normalizeChat(await apiClient.get<Chat>(path(id), { withParticipants: true }));
  },
  async messages(id: string, query: { limit?: number; before?: string } = {}): Promise<ChatMessage[]> {
    const answer = await apiClient.get<unknown>(`${path(id)}/messages`, {
      limit: query.limit ?? 50,
      before: query.before,
    });
    const list = Array.isArray(answer) ? answer : ((answer as { messages?: unknown[] })?.messages ?? []);
    return (list as ChatMessage[]).map(normalizeMessage);
  },
  async send(id: string, body: { content: string; temp_id?: string; type?: string }): Promise<ChatMessage> {
    return normalizeMessage(await apiClient.post<ChatMessage>(`${path(id)}/messages`, { type: "text", ...body }));
  },
  receipt(kind: "read" | "delivered", chatId: string, messageId: string): Promise<unknown> {
    return apiClient.post(`${path(chatId)}/${kind}`, { message_id: messageId });
  },
  markUnread(id: string, unread: boolean): Promise<unknown> {
    return apiClient.put(`${path(id)}/unread-mark`, { unread });
  },
  async pin(id: string, pinned: boolean): Promise<string[]> {
    const answer = await apiClient.put<{ pinnedChatIds?: unknown[] }>(`${path(id)}/pin`, { pinned });
    return (answer?.pinnedChatIds ?? []).map(String);
  },
  async reorderPins(chatIds: string[], archived: boolean): Promise<string[]> {
    const answer = await apiClient.put<{ pinnedChatIds?: unknown[] }>("/chats/pins", { chatIds, archived });
    return (answer?.pinnedChatIds ?? []).map(String);
  },
  archive(id: string, archived: boolean): Promise<unknown> {
    return apiClient.put(`${path(id)}/archive`, { archived });
  },
  mute(id: string, muted: boolean, mutedUntil: string | null): Promise<unknown> {
    return apiClient.put(`${path(id)}/notification-settings`, { muted, mutedUntil: muted ? mutedUntil : null });
  },
  async saved(): Promise<Chat> {
    return normalizeChat(await apiClient.post<Chat>("/chats/saved", {}));
  },
  remove(id: string): Promise<unknown> {
    return apiClient.del(path(id));
  },
  async direct(participantId: string): Promise<Chat> {
    return normalizeChat(await apiClient.get<Chat>("/chats/direct", { participant_id: participantId }));
  },
  async createDirect(participantId: string): Promise<Chat> {
    return normalizeChat(await apiClient.post<Chat>("/chats", { type: "direct", participant_id: participantId }));
  },
  async colleagues(): Promise<Colleague[]> {
    const answer = await apiClient.get<unknown>("/users");
    return Array.isArray(answer) ? (answer as Colleague[]).map((c) => ({ ...c, id: String(c.id) })) : [];
  },
  async presence(userIds: string[]): Promise<PresenceMap> {
    const answer = await apiClient.get<PresenceMap>("/users/presence", { user_ids: userIds.join(",") });
    return answer && typeof answer === "object" ? answer : {};
  },
};

export type ChatApi = typeof chatApi;
