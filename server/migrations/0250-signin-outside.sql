-- Sign-in through a second device: the phone's QR confirmation ('device') and the messenger's
-- deep link ('max'). The token travels in the QR code or the link; the poll also needs the key
-- that only the starting page holds, so a token seen on a screen hands nobody a session.
CREATE TABLE signin_link_tokens (
  token_hash TEXT PRIMARY KEY,
  kind TEXT NOT NULL,                 -- 'device' or 'max'
  key_hash TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'pending', -- 'pending', 'approved', 'rejected', 'done'
  user_id INTEGER,                    -- who confirmed
  company_id TEXT,                    -- the confirming device's company (device link)
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  handed_out_at INTEGER
);

-- Outside identities linked to accounts: the identity provider's user id, the messenger's.
CREATE TABLE signin_identities (
  provider TEXT NOT NULL,             -- 'yandex' or 'max'
  subject TEXT NOT NULL,
  user_id INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (provider, subject)
);
CREATE INDEX signin_identities_user ON signin_identities (user_id);

-- Authorization codes of the local identity provider, bound to the PKCE challenge.
CREATE TABLE signin_oauth_codes (
  code_hash TEXT PRIMARY KEY,
  client_id TEXT NOT NULL,
  redirect_uri TEXT NOT NULL,
  code_challenge TEXT NOT NULL,
  subject TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  used_at INTEGER
);

-- Passkey sign-in: one challenge per ceremony, used once.
CREATE TABLE signin_passkey_ceremonies (
  id TEXT PRIMARY KEY,
  challenge TEXT NOT NULL,            -- Base64url
  expires_at INTEGER NOT NULL,
  used_at INTEGER
);

CREATE TABLE signin_passkeys (
  credential_id TEXT PRIMARY KEY,     -- Base64url
  user_id INTEGER NOT NULL,
  public_key TEXT NOT NULL,           -- SubjectPublicKeyInfo (DER) in Base64url, P-256
  sign_count INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  last_used_at INTEGER
);
