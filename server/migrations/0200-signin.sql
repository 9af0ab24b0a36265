-- Sign-in by e-mail code, second factor, password links, self-service registration, team links.

-- One-time codes sent by e-mail. Only a hash of the code is kept.
CREATE TABLE signin_email_codes (
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL,
  purpose TEXT NOT NULL,              -- 'login' or 'register'
  code_hash TEXT NOT NULL,
  created_at INTEGER NOT NULL,        -- ms
  expires_at INTEGER NOT NULL,        -- ms
  attempts INTEGER NOT NULL DEFAULT 0,
  consumed_at INTEGER
);
CREATE INDEX signin_email_codes_email ON signin_email_codes (email, purpose, id);

-- Authenticator-app second factor of a user.
CREATE TABLE signin_totp (
  user_id INTEGER PRIMARY KEY,
  secret TEXT NOT NULL,               -- Base32
  last_step INTEGER NOT NULL DEFAULT -1,  -- the step last accepted: a code works once
  created_at INTEGER NOT NULL
);

CREATE TABLE signin_recovery_codes (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL,
  code_hash TEXT NOT NULL,
  used_at INTEGER
);
CREATE INDEX signin_recovery_codes_user ON signin_recovery_codes (user_id);

-- Short-lived continuation of a sign-in: stage 'factor' waits for the second factor,
-- stage 'company' means the factor has passed and a company is still to be chosen.
CREATE TABLE signin_pending (
  token_hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL,
  stage TEXT NOT NULL,
  staff INTEGER NOT NULL DEFAULT 0,
  company_id TEXT,                    -- the company asked for at the start, if any
  expires_at INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  used_at INTEGER
);

-- One-time links that set a password: recovery ('reset') and invitations ('invite').
CREATE TABLE signin_password_links (
  token_hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL,
  kind TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  used_at INTEGER
);

-- The company's shared team link ("/join/#token=…"); the token is shown to its admins.
CREATE TABLE signin_team_links (
  company_id TEXT PRIMARY KEY,
  token TEXT NOT NULL UNIQUE,
  role TEXT NOT NULL,
  enabled INTEGER NOT NULL DEFAULT 1,
  created_at INTEGER NOT NULL
);

-- Who joined through which token: joining again with the same token and address is a no-op.
CREATE TABLE signin_team_joins (
  token TEXT NOT NULL,
  email TEXT NOT NULL,
  user_id INTEGER NOT NULL,
  company_id TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (token, email)
);

-- Companies created through self-service registration, by INN, for the daily limit and
-- the "already connected" check.
CREATE TABLE signin_company_inn (
  inn TEXT PRIMARY KEY,
  company_id TEXT NOT NULL,
  requisites TEXT,                    -- JSON as confirmed at registration
  created_at INTEGER NOT NULL,
  selfserve INTEGER NOT NULL DEFAULT 1
);

-- Operators of the platform, who sign in on the same screen and get the operator session.
CREATE TABLE signin_operators (
  id INTEGER PRIMARY KEY,
  identifier TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  role TEXT NOT NULL                  -- 'superadmin' or 'support'
);
CREATE TABLE signin_operator_tokens (
  token_hash TEXT PRIMARY KEY,
  operator_id INTEGER NOT NULL,
  kind TEXT NOT NULL,                 -- 'access' or 'refresh'
  expires_at INTEGER NOT NULL
);

-- The requisites register consulted by INN (a fixture: this server has no outside register).
CREATE TABLE signin_requisites_register (
  inn TEXT PRIMARY KEY,
  legal_name TEXT NOT NULL,
  short_name TEXT,
  kpp TEXT,
  ogrn TEXT,
  legal_address TEXT,
  director_full_name TEXT,
  director_post TEXT,
  status TEXT NOT NULL
);
INSERT INTO signin_requisites_register VALUES
  ('7701234560', 'Общество с ограниченной ответственностью «Лифтремонт»', 'ООО «Лифтремонт»',
   '770101001', '1027700000012', 'г. Москва, ул. Тверская, д. 10', 'Соколов Андрей Викторович',
   'Генеральный директор', 'ACTIVE'),
  ('7809876549', 'Акционерное общество «Северный лифт»', 'АО «Северный лифт»', '780901001',
   '1037800000023', 'г. Санкт-Петербург, Невский пр., д. 25', 'Кузнецова Ольга Игоревна',
   'Директор', 'ACTIVE'),
  ('5027123457', 'Общество с ограниченной ответственностью «Подъемник-Сервис»', NULL,
   '502701001', '1055000000034', NULL, 'Морозов Павел Сергеевич', 'Директор', 'ACTIVE'),
  ('6633012340', 'Общество с ограниченной ответственностью «Ураллифт»', 'ООО «Ураллифт»',
   '663301001', '1046600000045', 'г. Екатеринбург, ул. Ленина, д. 5', 'Волков Игорь Петрович',
   'Генеральный директор', 'LIQUIDATED'),
  ('771234567859', 'Индивидуальный предприниматель Орлов Денис Александрович',
   'ИП Орлов Д. А.', NULL, '312774600000011', 'г. Москва, ул. Садовая, д. 3, кв. 7',
   'Орлов Денис Александрович', NULL, 'ACTIVE');
