-- Frame ids are derived from the video timestamp (f00000500), so two jobs on the same video produce the same ids.
-- The key must therefore be per job, not global.
CREATE TABLE frames_new (
    id TEXT NOT NULL,
    job_id TEXT NOT NULL REFERENCES jobs(id) ON DELETE CASCADE,
    timestamp_ms INTEGER,
    path TEXT,
    dhash TEXT,
    sharpness REAL,
    caption TEXT,
    frame_type TEXT,
    visible_text TEXT,
    usefulness REAL,
    PRIMARY KEY (job_id, id)
);
INSERT INTO frames_new SELECT id, job_id, timestamp_ms, path, dhash, sharpness, caption, frame_type, visible_text, usefulness FROM frames;
DROP TABLE frames;
ALTER TABLE frames_new RENAME TO frames;
CREATE INDEX idx_frames_job ON frames(job_id, timestamp_ms);
