-- The processes serving this database and which users each holds connections of, so that a
-- colleague is online while any process holds a connection of theirs. A process that stops
-- answering its heartbeat (seen_at) stops counting.
CREATE TABLE realtime_nodes (
  node TEXT PRIMARY KEY,
  seen_at INTEGER NOT NULL
);

CREATE TABLE realtime_presence (
  company_id TEXT NOT NULL,
  user_id INTEGER NOT NULL,
  node TEXT NOT NULL,
  PRIMARY KEY (company_id, user_id, node)
);
