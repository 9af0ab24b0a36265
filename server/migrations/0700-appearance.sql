-- One appearance document per user (chat folders, text size, night theme), shared by all of the
-- user's companies; stored as the JSON text the client sent, merged patch by patch.
CREATE TABLE user_appearance (
  user_id TEXT PRIMARY KEY,
  document TEXT NOT NULL,
  updated_at INTEGER NOT NULL
);
