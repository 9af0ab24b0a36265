-- Mail the server "sends": kept here, read by the test surface.
CREATE TABLE mail_outbox (
  id INTEGER PRIMARY KEY,
  to_address TEXT NOT NULL,
  subject TEXT NOT NULL,
  body TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX mail_outbox_to ON mail_outbox (to_address);

-- Areas that seed demo data record it here so that a restart does not seed twice.
CREATE TABLE demo_seeds (
  name TEXT PRIMARY KEY,
  seeded_at INTEGER NOT NULL
);
