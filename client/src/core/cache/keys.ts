// Every name this client keeps on the device, in one place, so that areas do not collide.
// Forms: "orvex-<area>-<thing>" (with "-v<n>" when the format changed) or "orvex.<area>.<thing>";
// a trailing ":" or "." marks a prefix to which an id is appended.

/**
 * Device databases (IndexedDB), each with the one store "entries", keyed "<account key>|<name>":
 * tickets: "|tickets" (the ticket store's mirror), "|employees" (the create form's engineers);
 * objects: "|objects" and "|lifts" (the register's last lists, for the create form offline).
 */
export const CACHE_DATABASES = {
  tickets: "orvex-tickets-cache",
  objects: "orvex-objects-cache",
  chat: "orvex-chat-cache",
  chatPasscode: "orvex-chat-passcode",
} as const;

/** Local and session storage keys, grouped by the area that owns them. */
export const DEVICE_KEYS = {
  accounts: {
    saved: "orvex-auth-v2",
    supportSession: "orvex-support-session",
    supportHandoff: "orvex-support-handoff",
    companyNames: "orvex.companyNames",
    staffSaved: "orvex-staff-auth-v2",
    staffLegacy: "orvex-staff-auth",
    staffLastId: "orvex-staff-last-id",
    staffLogoutReason: "orvex-staff-logout-reason",
    staffReturn: "orvex-staff-return",
  },
  // Read once to move older installations over, then deleted.
  legacy: {
    saved: "tarnquill-auth-v2",
    single: "tarnquill-auth",
    supportSession: "tarnquill-support-session",
    supportHandoff: "tarnquill-support-handoff",
  },
  signin: {
    yandexWeb: "orvex-yandex-web",
    companySignup: "orvex-company-signup",
  },
  uploads: {
    chatParts: "orvex-chat-parts",
  },
  cabinet: {
    capsHint: "orvex.caps.hint.v2",
    legalLaterPrefix: "orvex-legal-later:",
    referenceCollapsed: "cabinet.sidebar.reference-collapsed",
    /** The theme the cabinet showed last ("light" or "dark"), drawn at once on the next start. */
    theme: "orvex-cabinet-theme",
  },
  realtime: {
    tabLeaderPrefix: "orvex-tab-leader:",
    wsPrefix: "orvex-ws:",
    transport: "orvex-transport",
    chatBoxesPrefix: "orvex.chat.boxes.",
    chatPtsPrefix: "orvex.chat.pts.",
  },
  tickets: {
    outbox: "orvex-tickets-outbox",
    /** The lists' look per account: "compact" for one line per ticket, else cards. */
    densityPrefix: "orvex.tickets.density:",
  },
  lock: {
    chatPasscode: "orvex-chat-passcode",
  },
  chat: {
    draft: "orvex-chat-draft",
    draftPrefix: "orvex-chat-draft:",
    draftReplyPrefix: "orvex-chat-draft-reply:",
    outbox: "orvex-chat-outbox",
    outboxPrefix: "orvex-chat-outbox:",
    activity: "orvex-chat-activity",
    archive: "orvex-chat-archive",
    leftWidth: "orvex-chat-left-width",
    recentEmoji: "orvex-chat-recent-emoji",
    seenReactions: "orvex-chat-seen-reactions",
    sendKey: "orvex-chat-send-key",
    wallpaperBlur: "orvex-chat-wallpaper-blur",
    secure: "orvex-chat-secure",
    chime: "orvex-chat-chime",
    storiesSelfSeen: "orvex-stories-self-seen",
    voicePlayer: "orvex-voice-player",
    recordMode: "orvex-record-mode",
    streamPart: "orvex-stream-part",
  },
  calls: {
    call: "orvex-call",
    ring: "orvex-call-ring",
  },
  notifications: {
    webNotifyEnabled: "orvex-webnotify-enabled",
    webPush: "orvex-webpush-v1",
    pushOpen: "orvex-push-open",
    chimed: "orvex-notification-chimed",
  },
  documents: {
    order: "orvex.documents.order",
  },
  other: {
    /** The appearance document (JSON); read at start as not yet synchronised. */
    appearance: "orvex-appearance",
    /** The appearance patch not yet accepted by the server, with its user's id. */
    appearancePending: "orvex-appearance-pending",
    staffTheme: "orvex-staff-theme",
    connect: "orvex-connect",
    trainingPrefix: "orvex-training-v1:",
    staffAccountSearches: "orvex-staff-account-searches",
  },
} as const;

/** Per-account Cache Storage (media files): "acct:" + account id + ":" + purpose suffix. */
export const ACCOUNT_CACHE_PREFIX = "acct:";
