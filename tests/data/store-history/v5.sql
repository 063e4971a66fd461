INSERT OR IGNORE INTO queues (id, name, is_sync) VALUES (0, '(direct)', 0);
INSERT OR IGNORE INTO queues (id, name, is_sync) VALUES (1, 'Main download queue', 0);
INSERT OR IGNORE INTO queues (id, name, is_sync) VALUES (2, 'Synchronization queue', 1);
CREATE TABLE tasks_new (id INTEGER PRIMARY KEY, url TEXT NOT NULL, filename TEXT NOT NULL, save_path TEXT NOT NULL,
  total_bytes INTEGER NOT NULL DEFAULT 0, downloaded INTEGER NOT NULL DEFAULT 0, status INTEGER NOT NULL DEFAULT 0,
  created_at TEXT, completed_at TEXT, error TEXT, video_format_id TEXT, audio_format_id TEXT,
  queue_id INTEGER DEFAULT 1 REFERENCES queues(id) ON DELETE SET DEFAULT, queue_order INTEGER DEFAULT 0,
  playlist_id TEXT, playlist_name TEXT, audio_url TEXT, is_video_download INTEGER DEFAULT 0, temp_audio_path TEXT,
  temp_video_path TEXT, audio_codec TEXT, original_url TEXT, cookies TEXT, headers_json TEXT,
  is_torrent INTEGER DEFAULT 0, seeders INTEGER DEFAULT 0, leechers INTEGER DEFAULT 0, uploaded_bytes INTEGER DEFAULT 0,
  resume_data TEXT, speed_limit_bps INTEGER DEFAULT 0);
INSERT INTO tasks_new (id, url, filename, save_path, total_bytes, downloaded, status, created_at, completed_at, error,
  video_format_id, audio_format_id, queue_id, queue_order, playlist_id, playlist_name, audio_url, is_video_download,
  temp_audio_path, temp_video_path, audio_codec, original_url, cookies, headers_json, is_torrent, seeders, leechers,
  uploaded_bytes, resume_data, speed_limit_bps)
  SELECT id, url, filename, save_path, total_bytes, downloaded, status, created_at, completed_at, error,
  video_format_id, audio_format_id, queue_id, queue_order, playlist_id, playlist_name, audio_url, is_video_download,
  temp_audio_path, temp_video_path, audio_codec, original_url, cookies, headers_json, is_torrent, seeders, leechers,
  uploaded_bytes, resume_data, speed_limit_bps FROM tasks;
DROP TABLE tasks;
ALTER TABLE tasks_new RENAME TO tasks;
CREATE INDEX idx_tasks_url ON tasks(url);
CREATE INDEX idx_tasks_file_path ON tasks(filename, save_path);
UPDATE schema_version SET version = 5;
