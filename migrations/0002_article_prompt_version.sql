-- DEVELOPMENT.md §7.1: the prompt version is stored on every article, so results are reproducible
-- and quality can be compared per prompt version.
ALTER TABLE articles ADD COLUMN prompt_version TEXT;
