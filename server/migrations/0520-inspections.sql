-- Periodic inspections of lifts: one row per inspection, planned (from the schedule or written
-- ahead), done (result, defects, photos, who inspected and who signed) or void (with the reason;
-- the row stays in printed journals struck through). Names of the lift and the object come from
-- the register when read. Dates are local "YYYY-MM-DD", periods "YYYY-MM", times milliseconds.
CREATE TABLE inspections (
  id TEXT PRIMARY KEY,
  company_id TEXT NOT NULL REFERENCES companies (id) ON DELETE CASCADE,
  short_id INTEGER NOT NULL,
  lift_id TEXT NOT NULL,
  planned_date TEXT NOT NULL,
  period TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('planned', 'done', 'void')),
  inspected_at INTEGER,
  -- The local day of `inspected_at` in the company's zone: what date filters select by.
  inspected_date TEXT,
  result TEXT,
  has_defects INTEGER NOT NULL DEFAULT 0,
  remedy_note TEXT,
  photos TEXT NOT NULL DEFAULT '[]',
  inspector_id TEXT,
  inspector_name TEXT,
  signed_by_id TEXT,
  signed_by_name TEXT,
  signed_at INTEGER,
  voided_at INTEGER,
  voided_by_name TEXT,
  void_reason TEXT,
  -- The status before voiding: a voided planned row never counted as done.
  voided_from TEXT,
  exported_at INTEGER,
  transcribed_at INTEGER,
  paper_number TEXT,
  maintenance_id TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX inspections_period ON inspections (company_id, period);
CREATE INDEX inspections_lift ON inspections (company_id, lift_id, period);
CREATE INDEX inspections_day ON inspections (company_id, inspected_date);
CREATE INDEX inspections_planned ON inspections (company_id, planned_date);

CREATE TABLE inspection_counters (
  company_id TEXT PRIMARY KEY REFERENCES companies (id) ON DELETE CASCADE,
  last_number INTEGER NOT NULL DEFAULT 0
);

-- The first answer of an unscheduled inspection under its idempotency key, with the body it
-- answered, so that a repeat returns it and another body under the key is refused.
CREATE TABLE inspection_requests (
  company_id TEXT NOT NULL REFERENCES companies (id) ON DELETE CASCADE,
  user_id TEXT NOT NULL,
  idempotency_key TEXT NOT NULL,
  body TEXT NOT NULL,
  inspection_id TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (company_id, user_id, idempotency_key)
);
