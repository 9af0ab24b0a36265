-- Chats of a company's staff: the chat, its members with their per-user flags and read and
-- delivery pointers, the messages, and the messages a member hid for themself. User ids are text:
-- decimal text for people, reserved strings for the system and official accounts.
CREATE TABLE chats (
  company_id TEXT NOT NULL,
  id TEXT NOT NULL,
  type TEXT NOT NULL,                  -- "direct" or "group"
  title TEXT NOT NULL DEFAULT '',
  image_url TEXT,
  broadcast INTEGER NOT NULL DEFAULT 0,
  saved_owner TEXT,                    -- the owner of a saved-messages chat
  direct_key TEXT,                     -- "<id>|<id>" of a direct chat's two members, in order
  created_by TEXT,
  created_at INTEGER NOT NULL,
  chat_seq INTEGER NOT NULL DEFAULT 0, -- the last message's place in the chat
  last_created_at INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (company_id, id)
);
CREATE UNIQUE INDEX chats_direct ON chats (company_id, direct_key);
CREATE UNIQUE INDEX chats_saved ON chats (company_id, saved_owner);

CREATE TABLE chat_members (
  company_id TEXT NOT NULL,
  chat_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  role TEXT NOT NULL DEFAULT 'member', -- "admin" or "member"
  joined_at INTEGER NOT NULL,
  read_seq INTEGER NOT NULL DEFAULT 0,      -- chat_seq of the newest message the member read
  delivered_seq INTEGER NOT NULL DEFAULT 0, -- and received
  muted INTEGER NOT NULL DEFAULT 0,
  muted_until INTEGER,
  pinned INTEGER NOT NULL DEFAULT 0,
  pin_order INTEGER,
  archived INTEGER NOT NULL DEFAULT 0,
  marked_unread INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (company_id, chat_id, user_id),
  FOREIGN KEY (company_id, chat_id) REFERENCES chats (company_id, id) ON DELETE CASCADE
);
CREATE INDEX chat_members_user ON chat_members (company_id, user_id);

CREATE TABLE chat_messages (
  company_id TEXT NOT NULL,
  id TEXT NOT NULL,
  chat_id TEXT NOT NULL,
  sender_id TEXT NOT NULL,
  type TEXT NOT NULL,
  content TEXT NOT NULL DEFAULT '',
  attachment_urls TEXT,                -- JSON list
  metadata TEXT,                       -- JSON object
  reply_to_id TEXT,
  temp_id TEXT,                        -- the sender's own id of the message, for repeats
  created_at INTEGER NOT NULL,         -- unique and rising within a chat
  updated_at INTEGER NOT NULL,
  seq INTEGER NOT NULL,                -- one rising number over all chats
  chat_seq INTEGER NOT NULL,           -- 1, 2, 3, ... within the chat
  is_deleted INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (company_id, id),
  FOREIGN KEY (company_id, chat_id) REFERENCES chats (company_id, id) ON DELETE CASCADE
);
CREATE UNIQUE INDEX chat_messages_place ON chat_messages (company_id, chat_id, chat_seq);
CREATE UNIQUE INDEX chat_messages_time ON chat_messages (company_id, chat_id, created_at);
CREATE UNIQUE INDEX chat_messages_temp ON chat_messages (company_id, chat_id, sender_id, temp_id);

CREATE TABLE chat_message_hides (
  company_id TEXT NOT NULL,
  message_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  PRIMARY KEY (company_id, message_id, user_id)
);

-- The one rising message number of the server.
CREATE TABLE chat_counters (
  name TEXT PRIMARY KEY,
  value INTEGER NOT NULL
);
INSERT INTO chat_counters (name, value) VALUES ('seq', 0);
