CREATE INDEX idx_tasks_url ON tasks(url);
CREATE INDEX idx_tasks_file_path ON tasks(filename, save_path);
CREATE INDEX idx_history_url ON download_history(url);
UPDATE schema_version SET version = 4;
