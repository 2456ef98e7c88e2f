-- Custom website targets keep their settings (endpoint, auth style, field mapping, image handling) as JSON.
ALTER TABLE export_targets ADD COLUMN config_json TEXT;
