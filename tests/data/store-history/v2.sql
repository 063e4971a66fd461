ALTER TABLE tasks DROP COLUMN video_url;
UPDATE schema_version SET version = 2;
