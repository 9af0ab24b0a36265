-- Closed visits by their idempotency key: the request as it was read and the answer given, so a
-- retry after an unknown outcome replays the answer instead of writing twice.
CREATE TABLE maintenance_visit_completions (
  company_id TEXT NOT NULL REFERENCES companies (id) ON DELETE CASCADE,
  idempotency_key TEXT NOT NULL,
  user_id TEXT NOT NULL,
  request TEXT NOT NULL,
  answer TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (company_id, idempotency_key)
);
