-- The yard entry of an object: the point at which routes to the house end. A point set by hand
-- on the map wins over the one learned from the engineers' arrivals; dropping the hand-set
-- point leaves the learned one (when trips have taught one).
CREATE TABLE object_access_points (
  object_id TEXT PRIMARY KEY REFERENCES objects (id) ON DELETE CASCADE,
  company_id TEXT NOT NULL REFERENCES companies (id) ON DELETE CASCADE,
  manual_lat REAL,
  manual_lng REAL,
  manual_by INTEGER,
  manual_at INTEGER,
  learned_lat REAL,
  learned_lng REAL,
  arrivals INTEGER NOT NULL DEFAULT 0,
  updated_at INTEGER NOT NULL,
  CHECK ((manual_lat IS NULL) = (manual_lng IS NULL)),
  CHECK ((learned_lat IS NULL) = (learned_lng IS NULL))
);
CREATE INDEX object_access_points_company ON object_access_points (company_id);
