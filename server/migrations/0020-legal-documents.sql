-- The service's own documents (terms of use, personal data policy) in their current versions:
-- the legal pages show them and the company consent names them.
CREATE TABLE legal_documents (
  doc_type TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  version TEXT NOT NULL,
  body TEXT NOT NULL,
  published_at INTEGER NOT NULL
);
