-- Schema from DEVELOPMENT.md §11 (created_at/updated_at are unix ms).
CREATE TABLE jobs (
    id TEXT PRIMARY KEY,
    source_url TEXT,
    source_kind TEXT,                 -- youtube|vimeo|loom|file|direct
    title TEXT,
    duration_ms INTEGER,
    options_json TEXT NOT NULL,
    status TEXT NOT NULL,             -- queued|running|paused|failed|done|cancelled
    stage TEXT,
    progress REAL NOT NULL DEFAULT 0,
    error TEXT,
    routing_json TEXT NOT NULL,
    prompt_version TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX idx_jobs_status_created ON jobs(status, created_at);

CREATE TABLE transcript_segments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    job_id TEXT NOT NULL REFERENCES jobs(id) ON DELETE CASCADE,
    start_ms INTEGER,
    end_ms INTEGER,
    speaker TEXT,
    text TEXT
);
CREATE INDEX idx_segments_job ON transcript_segments(job_id, start_ms);

CREATE VIRTUAL TABLE transcript_fts USING fts5(text, content='transcript_segments', content_rowid='id');
CREATE TRIGGER transcript_ai AFTER INSERT ON transcript_segments BEGIN
    INSERT INTO transcript_fts(rowid, text) VALUES (new.id, new.text);
END;
CREATE TRIGGER transcript_ad AFTER DELETE ON transcript_segments BEGIN
    INSERT INTO transcript_fts(transcript_fts, rowid, text) VALUES ('delete', old.id, old.text);
END;
CREATE TRIGGER transcript_au AFTER UPDATE ON transcript_segments BEGIN
    INSERT INTO transcript_fts(transcript_fts, rowid, text) VALUES ('delete', old.id, old.text);
    INSERT INTO transcript_fts(rowid, text) VALUES (new.id, new.text);
END;

CREATE TABLE frames (
    id TEXT PRIMARY KEY,
    job_id TEXT NOT NULL REFERENCES jobs(id) ON DELETE CASCADE,
    timestamp_ms INTEGER,
    path TEXT,
    dhash TEXT,
    sharpness REAL,
    caption TEXT,
    frame_type TEXT,
    visible_text TEXT,
    usefulness REAL
);
CREATE INDEX idx_frames_job ON frames(job_id, timestamp_ms);

CREATE TABLE articles (
    id TEXT PRIMARY KEY,
    job_id TEXT NOT NULL REFERENCES jobs(id) ON DELETE CASCADE,
    title TEXT,
    language TEXT,
    doc_json TEXT,
    word_count INTEGER,
    created_at INTEGER,
    updated_at INTEGER
);

CREATE TABLE article_revisions (
    id INTEGER PRIMARY KEY,
    article_id TEXT NOT NULL REFERENCES articles(id) ON DELETE CASCADE,
    doc_json TEXT,
    reason TEXT,
    created_at INTEGER
);

CREATE TABLE export_targets (     -- WordPress/Ghost sites; secrets live in the OS keychain
    id TEXT PRIMARY KEY,
    kind TEXT,
    name TEXT,
    base_url TEXT,
    username TEXT
);

CREATE TABLE settings (key TEXT PRIMARY KEY, value_json TEXT NOT NULL);
