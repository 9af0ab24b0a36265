-- The processes serving this database and how many connections of each user each holds, so
-- that a colleague is online while any process holds a connection of theirs. A process that stops
-- answering its heartbeat (seen_at) stops counting.
CREATE TABLE realtime_nodes (
  node TEXT PRIMARY KEY,
  seen_at INTEGER NOT NULL
);

CREATE TABLE realtime_presence (
  company_id TEXT NOT NULL,
  user_id INTEGER NOT NULL,
  node TEXT NOT NULL,
  connections INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (company_id, user_id, node)
);
