ALTER TABLE tasks ADD COLUMN speed_limit_bps INTEGER DEFAULT 0;
UPDATE schema_version SET version = 3;
