-- Machine-room key issues: who took which key set from which room of an object, when, and when
-- the keys came back. Rows are voided with a reason, never deleted. Titles of rooms and sets are
-- kept as they were at issue for rows whose room or set left the register.
CREATE TABLE key_issues (
  id TEXT PRIMARY KEY,
  company_id TEXT NOT NULL REFERENCES companies (id) ON DELETE CASCADE,
  short_id INTEGER NOT NULL,
  object_id TEXT NOT NULL,
  machine_room_id TEXT,
  machine_room_label TEXT,
  room TEXT,
  key_set_id TEXT,
  key_set_label TEXT,
  holder_user_id TEXT,
  holder_name TEXT NOT NULL CHECK (holder_name <> ''),
  holder_org TEXT,
  holder_position TEXT,
  note TEXT,
  issued_at INTEGER NOT NULL,
  issued_by_id TEXT,
  issued_by_name TEXT,
  returned_at INTEGER,
  received_by_id TEXT,
  received_by_name TEXT,
  voided_at INTEGER,
  voided_by_name TEXT,
  void_reason TEXT,
  exported_at INTEGER,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE UNIQUE INDEX key_issues_number ON key_issues (company_id, short_id);
CREATE INDEX key_issues_company_issued ON key_issues (company_id, issued_at, id);
CREATE INDEX key_issues_object ON key_issues (company_id, object_id);
-- A set has at most one open issue, whoever issues it at the same moment.
CREATE UNIQUE INDEX key_issues_open_set ON key_issues (key_set_id)
  WHERE key_set_id IS NOT NULL AND returned_at IS NULL AND voided_at IS NULL;

CREATE TABLE key_issue_counters (
  company_id TEXT PRIMARY KEY REFERENCES companies (id) ON DELETE CASCADE,
  last_number INTEGER NOT NULL
);

-- Hours within which issued keys should come back; 0: no norm. Without a row the norm is 24.
CREATE TABLE key_settings (
  company_id TEXT PRIMARY KEY REFERENCES companies (id) ON DELETE CASCADE,
  return_norm_hours INTEGER NOT NULL CHECK (return_norm_hours >= 0)
);
