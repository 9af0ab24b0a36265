-- Requests to join a company (people who signed up with the company code or the team link),
-- waiting for a manager's decision. The cabinet counts the pending ones on "Команда".
CREATE TABLE join_requests (
  id INTEGER PRIMARY KEY,
  company_id TEXT NOT NULL REFERENCES companies (id) ON DELETE CASCADE,
  user_id INTEGER REFERENCES users (id) ON DELETE CASCADE,
  full_name TEXT NOT NULL,
  email TEXT,
  status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'approved', 'rejected')),
  created_at INTEGER NOT NULL,
  decided_at INTEGER
);
CREATE INDEX join_requests_company ON join_requests (company_id, status, created_at);
