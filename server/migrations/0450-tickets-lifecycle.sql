-- Reports on a ticket's work for the management company: drafts (revision NULL) made by the
-- preview, and issued revisions numbered per ticket. The PDF is kept as it was issued.
CREATE TABLE ticket_uk_reports (
  id TEXT PRIMARY KEY,
  company_id TEXT NOT NULL,
  ticket_id TEXT NOT NULL,
  revision INTEGER,
  ticket_updated_at INTEGER NOT NULL,
  description TEXT NOT NULL,
  work TEXT NOT NULL,
  photos TEXT NOT NULL DEFAULT '[]',
  author TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  issued_at INTEGER,
  pdf BLOB NOT NULL
);
CREATE INDEX ticket_uk_reports_ticket ON ticket_uk_reports (company_id, ticket_id, revision);
CREATE UNIQUE INDEX ticket_uk_reports_revision ON ticket_uk_reports (company_id, ticket_id, revision)
  WHERE revision IS NOT NULL;
