-- The pair a refresh token was exchanged for, sealed with a key only that token gives, so a
-- second tab that shows the same token within the grace time gets the same pair back.
ALTER TABLE refresh_tokens ADD COLUMN successor TEXT;
