-- Tickets per company. Ids are client-made UUIDs (the idempotency key of a creation); object
-- and lift ids are the register's own, kept as text so this table stands on its own.
-- Times are milliseconds since the epoch (UTC).
CREATE TABLE tickets (
  id TEXT PRIMARY KEY,
  company_id TEXT NOT NULL REFERENCES companies (id) ON DELETE CASCADE,
  short_number INTEGER NOT NULL,
  object_id TEXT NOT NULL DEFAULT '',
  object_name TEXT NOT NULL DEFAULT '',
  lift_id TEXT,
  lift_name TEXT,
  lift_number TEXT,
  entrance TEXT,
  description TEXT NOT NULL DEFAULT '',
  ticket_type TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'new',
  field_stage TEXT,
  event_time INTEGER,
  resolution_time INTEGER,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  accepted_at INTEGER,
  en_route_at INTEGER,
  arrived_at INTEGER,
  en_route_eta_at INTEGER,
  evacuated_at INTEGER,
  creator_id TEXT,
  creator_name TEXT,
  assigned_mechanic_id TEXT,
  assigned_mechanic_name TEXT,
  photos TEXT NOT NULL DEFAULT '[]',
  timeline TEXT NOT NULL DEFAULT '[]',
  completion_report TEXT,
  completion_report_media_urls TEXT NOT NULL DEFAULT '[]',
  source TEXT NOT NULL DEFAULT 'manual',
  source_recording_id TEXT,
  chat_id TEXT,
  -- Position in the company's change order; strictly increasing per company.
  change_stamp INTEGER NOT NULL,
  UNIQUE (company_id, short_number)
);
CREATE INDEX tickets_company_stamp ON tickets (company_id, change_stamp);
CREATE INDEX tickets_company_created ON tickets (company_id, created_at);

-- Deleted tickets, so that incremental syncs can report them; kept for 30 days.
CREATE TABLE ticket_tombstones (
  company_id TEXT NOT NULL,
  ticket_id TEXT NOT NULL,
  change_stamp INTEGER NOT NULL,
  deleted_at INTEGER NOT NULL,
  PRIMARY KEY (company_id, ticket_id)
);
CREATE INDEX ticket_tombstones_stamp ON ticket_tombstones (company_id, change_stamp);

-- Per company: the last human number given and the last change stamp.
CREATE TABLE ticket_counters (
  company_id TEXT PRIMARY KEY,
  last_number INTEGER NOT NULL DEFAULT 0,
  last_stamp INTEGER NOT NULL DEFAULT 0
);
