-- When a row of the maintenance journal first went out in a printed journal (not previews).
ALTER TABLE maintenance_records ADD COLUMN exported_at INTEGER;
