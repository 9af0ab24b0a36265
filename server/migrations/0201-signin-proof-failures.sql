-- Wrong passwords given as proof outside POST /auth/login (company creation), counted per
-- login so that this path cannot be used to guess passwords past the sign-in lockout.
CREATE TABLE signin_proof_failures (
  login TEXT COLLATE NOCASE PRIMARY KEY,
  failures INTEGER NOT NULL,
  first_failed_at INTEGER NOT NULL,
  locked_until INTEGER
);
