-- The register: objects (houses), their lifts, machine rooms with key sets, and the company's
-- districts and cities. Ids are opaque URL-safe texts. Times are milliseconds since the epoch.
-- Media lists and key-set "opens" are JSON arrays of texts kept as written by the client.
CREATE TABLE districts (
  id TEXT PRIMARY KEY,
  company_id TEXT NOT NULL REFERENCES companies (id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  -- GeoJSON geometry (Polygon or MultiPolygon) of the district's area, when known.
  geometry TEXT,
  color TEXT,
  created_at INTEGER NOT NULL
);
CREATE INDEX districts_company ON districts (company_id, name);

CREATE TABLE cities (
  id TEXT PRIMARY KEY,
  company_id TEXT NOT NULL REFERENCES companies (id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX cities_company ON cities (company_id, name);

CREATE TABLE objects (
  id TEXT PRIMARY KEY,
  company_id TEXT NOT NULL REFERENCES companies (id) ON DELETE CASCADE,
  title TEXT NOT NULL CHECK (title <> ''),
  address TEXT,
  lat REAL,
  lon REAL,
  house_guid TEXT,
  geo_precision INTEGER,
  buildings_count INTEGER NOT NULL DEFAULT 0 CHECK (buildings_count >= 0),
  entrances_count INTEGER NOT NULL DEFAULT 0 CHECK (entrances_count >= 0),
  city_id TEXT REFERENCES cities (id) ON DELETE SET NULL,
  district_id TEXT REFERENCES districts (id) ON DELETE SET NULL,
  images TEXT NOT NULL DEFAULT '[]',
  videos TEXT NOT NULL DEFAULT '[]',
  scene_blueprint TEXT,
  position INTEGER NOT NULL,
  portal_enabled INTEGER NOT NULL DEFAULT 0,
  portal_token TEXT UNIQUE,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  CHECK ((lat IS NULL) = (lon IS NULL))
);
CREATE INDEX objects_company_position ON objects (company_id, position);
CREATE INDEX objects_company_house ON objects (company_id, house_guid);

CREATE TABLE lifts (
  id TEXT PRIMARY KEY,
  company_id TEXT NOT NULL REFERENCES companies (id) ON DELETE CASCADE,
  object_id TEXT NOT NULL REFERENCES objects (id) ON DELETE CASCADE,
  location TEXT,
  entrance TEXT,
  model_name TEXT,
  factory_number TEXT,
  registration_number TEXT,
  -- The numbers without white space and in lower case: what duplicates are found by.
  factory_number_norm TEXT,
  registration_number_norm TEXT,
  kind TEXT CHECK (kind IN ('passenger', 'freight')),
  stops_count INTEGER NOT NULL DEFAULT 0 CHECK (stops_count >= 0),
  capacity INTEGER NOT NULL DEFAULT 0 CHECK (capacity >= 0),
  -- Written by the maintenance plan; "YYYY-MM-DD".
  next_service_date TEXT,
  decommissioned_at INTEGER,
  position INTEGER NOT NULL,
  portal_enabled INTEGER NOT NULL DEFAULT 0,
  portal_token TEXT UNIQUE,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX lifts_object_position ON lifts (object_id, position);
CREATE INDEX lifts_company_factory ON lifts (company_id, factory_number_norm);
CREATE INDEX lifts_company_registration ON lifts (company_id, registration_number_norm);

CREATE TABLE machine_rooms (
  id TEXT PRIMARY KEY,
  company_id TEXT NOT NULL REFERENCES companies (id) ON DELETE CASCADE,
  object_id TEXT NOT NULL REFERENCES objects (id) ON DELETE CASCADE,
  label TEXT NOT NULL CHECK (label <> ''),
  kind TEXT NOT NULL DEFAULT 'machine' CHECK (kind IN ('machine', 'block', 'mrl')),
  entrance TEXT,
  floor_label TEXT,
  address_override TEXT,
  note TEXT,
  photos TEXT NOT NULL DEFAULT '[]',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX machine_rooms_object ON machine_rooms (object_id);

CREATE TABLE machine_room_lifts (
  room_id TEXT NOT NULL REFERENCES machine_rooms (id) ON DELETE CASCADE,
  lift_id TEXT NOT NULL REFERENCES lifts (id) ON DELETE CASCADE,
  PRIMARY KEY (room_id, lift_id)
);
CREATE INDEX machine_room_lifts_lift ON machine_room_lifts (lift_id);

CREATE TABLE key_sets (
  id TEXT PRIMARY KEY,
  company_id TEXT NOT NULL REFERENCES companies (id) ON DELETE CASCADE,
  room_id TEXT NOT NULL REFERENCES machine_rooms (id) ON DELETE CASCADE,
  label TEXT NOT NULL CHECK (label <> ''),
  keys_count INTEGER NOT NULL DEFAULT 1 CHECK (keys_count >= 1),
  opens TEXT NOT NULL DEFAULT '[]',
  storage TEXT NOT NULL DEFAULT '',
  state TEXT NOT NULL DEFAULT 'active' CHECK (state IN ('active', 'lost', 'retired')),
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX key_sets_room ON key_sets (room_id);
