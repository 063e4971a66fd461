CREATE INDEX idx_history_file_path ON download_history(filename, save_path);
UPDATE schema_version SET version = 8;
