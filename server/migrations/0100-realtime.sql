-- The ordered updates feed: one numbered sequence (pts) per user in a company, and a sequence
-- of its own (a "box") for chats that have one.
CREATE TABLE realtime_feed_state (
  company_id TEXT NOT NULL,
  user_id INTEGER NOT NULL,
  pts INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (company_id, user_id)
);

CREATE TABLE realtime_updates (
  company_id TEXT NOT NULL,
  user_id INTEGER NOT NULL,
  pts INTEGER NOT NULL,
  pts_count INTEGER NOT NULL DEFAULT 1 CHECK (pts_count >= 1),
  kind TEXT NOT NULL,
  chat_id TEXT NOT NULL,
  message_id TEXT,
  payload TEXT,       -- JSON object
  message TEXT,       -- JSON record of the message the update names
  chat TEXT,          -- JSON record of the chat
  draft TEXT,         -- JSON draft of the chat
  created_at INTEGER NOT NULL,
  PRIMARY KEY (company_id, user_id, pts)
) WITHOUT ROWID;

CREATE TABLE realtime_boxes (
  company_id TEXT NOT NULL,
  chat_id TEXT NOT NULL,
  pts INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (company_id, chat_id)
);

CREATE TABLE realtime_box_members (
  company_id TEXT NOT NULL,
  chat_id TEXT NOT NULL,
  user_id INTEGER NOT NULL,
  PRIMARY KEY (company_id, chat_id, user_id),
  FOREIGN KEY (company_id, chat_id) REFERENCES realtime_boxes (company_id, chat_id) ON DELETE CASCADE
);
CREATE INDEX realtime_box_members_user ON realtime_box_members (company_id, user_id);

CREATE TABLE realtime_box_updates (
  company_id TEXT NOT NULL,
  chat_id TEXT NOT NULL,
  pts INTEGER NOT NULL,
  pts_count INTEGER NOT NULL DEFAULT 1 CHECK (pts_count >= 1),
  kind TEXT NOT NULL,
  message_id TEXT,
  payload TEXT,
  message TEXT,
  chat TEXT,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (company_id, chat_id, pts)
) WITHOUT ROWID;
