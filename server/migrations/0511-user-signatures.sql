-- One handwritten signature per user (a PNG in Base64) for printed journals.
CREATE TABLE user_signatures (
  user_id TEXT PRIMARY KEY,
  png TEXT NOT NULL,
  updated_at INTEGER NOT NULL
);
