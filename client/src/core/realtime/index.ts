export { RealtimeConnection, STATUS_OFFLINE, STATUS_CONNECTING } from "./connection";
export type { RealtimeConnectionOptions, ConnectionStatusState } from "./connection";
export { LongPollTransport } from "./long_poll";
export type { LongPollOptions, PollRequest } from "./long_poll";
export { TabLeader } from "./tab_leader";
export { UpdatesEngine } from "./updates_engine";
export type { FrameSource, SupportState, UpdatesEngineOptions } from "./updates_engine";
export { ChatBoxTracker } from "./chat_box_tracker";
export { makePageSessionId } from "./ids";
export { getRealtimeConnection, getUpdatesEngine, configureChatFeed, socketUrlFor } from "./page";
export { exposeRealtimeForTests } from "./e2e_hook";
export type { RealtimeE2eHook } from "./e2e_hook";
export { useRealtimeConnected, useConnectionStatus } from "./hooks";
export type {
  AccountSource,
  AccountView,
  BoxMap,
  ConnectionState,
  DifferenceAnswer,
  Draft,
  FeedState,
  Frame,
  KeyValueStorage,
  LongPollAnswer,
  SendAnswer,
  StateAnswer,
  Transport,
  Update,
  UpdateBatch,
} from "./types";
