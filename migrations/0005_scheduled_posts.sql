-- Articles that are set to go live later (Post Scheduler).
-- mode 'wordpress': handed to WordPress right away as a future post; WordPress itself publishes it at run_at.
-- mode 'local':     Quillory itself sends it to the website at run_at (it has to be running then, or on its next start).
CREATE TABLE scheduled_posts (
    id TEXT PRIMARY KEY,
    job_id TEXT NOT NULL,
    target_id TEXT NOT NULL,
    target_name TEXT NOT NULL,
    target_kind TEXT NOT NULL,        -- wordpress|website
    title TEXT NOT NULL,
    run_at INTEGER NOT NULL,          -- unix seconds
    mode TEXT NOT NULL,               -- wordpress|local
    status TEXT NOT NULL,             -- pending|scheduled|sent|failed|cancelled
    remote_id INTEGER,                -- the WordPress post id
    link TEXT,
    message TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX scheduled_posts_due ON scheduled_posts (status, run_at);
