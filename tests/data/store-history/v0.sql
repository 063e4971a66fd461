-- The first released store: no version table yet, and the video URL kept on the task.
CREATE TABLE tasks (id INTEGER PRIMARY KEY, url TEXT NOT NULL, filename TEXT NOT NULL, save_path TEXT NOT NULL,
  total_bytes INTEGER NOT NULL DEFAULT 0, downloaded INTEGER NOT NULL DEFAULT 0, status INTEGER NOT NULL DEFAULT 0,
  created_at TEXT, completed_at TEXT, error TEXT, video_url TEXT);
CREATE TABLE download_history (id INTEGER PRIMARY KEY AUTOINCREMENT, url TEXT NOT NULL, video_id TEXT,
  filename TEXT NOT NULL, save_path TEXT NOT NULL, completed_at TEXT NOT NULL);
CREATE TABLE queues (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT UNIQUE NOT NULL, is_sync INTEGER NOT NULL DEFAULT 0,
  start_time TEXT DEFAULT '08:30 AM', start_enabled INTEGER NOT NULL DEFAULT 0, stop_time TEXT DEFAULT '11:00 AM',
  stop_enabled INTEGER NOT NULL DEFAULT 0, days TEXT DEFAULT 'Sun,Mon,Tue,Wed,Thu,Fri,Sat',
  retries INTEGER NOT NULL DEFAULT 5, post_action INTEGER NOT NULL DEFAULT 0, close_app INTEGER NOT NULL DEFAULT 0);
CREATE TABLE schedules (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, action TEXT NOT NULL,
  trigger_type TEXT NOT NULL, trigger_time TEXT NOT NULL, trigger_days TEXT, enabled INTEGER NOT NULL DEFAULT 1, last_run TEXT);
INSERT INTO tasks (id, url, filename, save_path, total_bytes, downloaded, status, created_at, error, video_url)
  VALUES (1, 'http://127.0.0.1/old.zip', 'old.zip', '/downloads', 1000, 400, 3, '2024-05-01T10:00:00', NULL, 'http://v');
INSERT INTO download_history (url, filename, save_path, completed_at)
  VALUES ('http://127.0.0.1/done.bin', 'done.bin', '/downloads', '2024-05-02T10:00:00');
