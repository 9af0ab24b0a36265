-- Work that falls due (a month's reports, acts) is claimed here by the process that does it,
-- so that it runs once however many processes serve the database.
CREATE TABLE job_runs (
  job TEXT NOT NULL,
  run_key TEXT NOT NULL,              -- which run: "2027-01" for a month's job
  claimed_at INTEGER NOT NULL,
  PRIMARY KEY (job, run_key)
);
