-- The maintenance plan: each lift's regime in versions, the company's plan settings and laid-out
-- months, the pinning of objects to engineers, the planned days of each month's work, and the
-- maintenance records (the rows of the maintenance journal). Dates are local "YYYY-MM-DD" of the
-- company's time zone, periods "YYYY-MM"; times are milliseconds since the epoch.

-- The company's time zone decides "today", local days and periods on the server.
ALTER TABLE companies ADD COLUMN time_zone TEXT NOT NULL DEFAULT 'Europe/Moscow';

-- A version is in force from `effective_from` (the first day of a month) until the next one, so
-- a change made in June leaves the months before it as they were.
CREATE TABLE maintenance_regimes (
  company_id TEXT NOT NULL REFERENCES companies (id) ON DELETE CASCADE,
  lift_id TEXT NOT NULL REFERENCES lifts (id) ON DELETE CASCADE,
  effective_from TEXT NOT NULL,
  -- The first day of the month after the annual service month; NULL: no cycle.
  anchor_date TEXT,
  source TEXT NOT NULL CHECK (source IN ('fleet', 'house', 'lift')),
  avoid_weekend INTEGER NOT NULL DEFAULT 1,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (company_id, lift_id, effective_from)
);

CREATE TABLE maintenance_settings (
  company_id TEXT PRIMARY KEY REFERENCES companies (id) ON DELETE CASCADE,
  lifts_per_day INTEGER NOT NULL DEFAULT 2 CHECK (lifts_per_day BETWEEN 1 AND 10),
  -- JSON list of ISO weekdays, 1 = Monday.
  workdays TEXT NOT NULL DEFAULT '[1,2,3,4,5]',
  plan_day INTEGER NOT NULL DEFAULT 25 CHECK (plan_day BETWEEN 1 AND 28),
  push_enabled INTEGER NOT NULL DEFAULT 1,
  configured INTEGER NOT NULL DEFAULT 0,
  updated_at INTEGER NOT NULL
);

CREATE TABLE maintenance_months (
  company_id TEXT NOT NULL REFERENCES companies (id) ON DELETE CASCADE,
  period TEXT NOT NULL,
  laid_out_at INTEGER,
  PRIMARY KEY (company_id, period)
);

CREATE TABLE maintenance_assignments (
  company_id TEXT NOT NULL REFERENCES companies (id) ON DELETE CASCADE,
  object_id TEXT NOT NULL REFERENCES objects (id) ON DELETE CASCADE,
  mechanic_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  assigned_at INTEGER NOT NULL,
  PRIMARY KEY (company_id, object_id)
);

-- The day of one lift's work of one month: laid out (`planned_date`) or moved by hand
-- (`shifted` 1), skipped for the month (`dropped` 1 with its reason), or handed to another
-- engineer for the month (`mechanic_id`). A layout never changes a moved row or a day past.
CREATE TABLE maintenance_plan_days (
  company_id TEXT NOT NULL REFERENCES companies (id) ON DELETE CASCADE,
  lift_id TEXT NOT NULL REFERENCES lifts (id) ON DELETE CASCADE,
  period TEXT NOT NULL,
  produces TEXT NOT NULL CHECK (produces IN ('maintenance', 'inspection')),
  planned_date TEXT NOT NULL,
  shifted INTEGER NOT NULL DEFAULT 0,
  dropped INTEGER NOT NULL DEFAULT 0,
  reason TEXT,
  mechanic_id INTEGER REFERENCES users (id) ON DELETE SET NULL,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (company_id, lift_id, period, produces)
);
CREATE INDEX maintenance_plan_days_period ON maintenance_plan_days (company_id, period);

CREATE TABLE maintenance_counters (
  company_id TEXT PRIMARY KEY REFERENCES companies (id) ON DELETE CASCADE,
  last_number INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE maintenance_records (
  id TEXT PRIMARY KEY,
  company_id TEXT NOT NULL REFERENCES companies (id) ON DELETE CASCADE,
  short_id INTEGER NOT NULL,
  lift_id TEXT NOT NULL,
  lift_name TEXT NOT NULL DEFAULT '',
  work_type TEXT NOT NULL DEFAULT '',
  date TEXT NOT NULL,
  period TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('planned', 'completed', 'voided')),
  performer_id TEXT,
  performer_name TEXT,
  creator_id TEXT,
  creator_name TEXT,
  description TEXT,
  report TEXT,
  report_media_urls TEXT NOT NULL DEFAULT '[]',
  signed_at INTEGER,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  voided_at INTEGER,
  voided_by_name TEXT,
  void_reason TEXT,
  deleted_at INTEGER,
  transcribed_at INTEGER,
  paper_number TEXT
);
CREATE INDEX maintenance_records_date ON maintenance_records (company_id, date);
CREATE INDEX maintenance_records_period ON maintenance_records (company_id, period);
CREATE INDEX maintenance_records_lift ON maintenance_records (company_id, lift_id);

-- Official days off, short days and moved working days of the work calendar, as the test
-- surface sets them on top of the built-in calendar.
CREATE TABLE workcal_overrides (
  date TEXT PRIMARY KEY,
  kind TEXT NOT NULL CHECK (kind IN ('workday', 'short', 'holiday', 'day_off'))
);

-- The company profile's read-only stand-in: the legal name and the two signatories.
CREATE TABLE org_profiles (
  company_id TEXT PRIMARY KEY REFERENCES companies (id) ON DELETE CASCADE,
  legal_name TEXT NOT NULL DEFAULT '',
  -- JSON {"operation": {...}, "maintenance": {...}}.
  signatories TEXT NOT NULL DEFAULT '{}'
);
