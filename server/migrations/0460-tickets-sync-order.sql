-- The sync reads changes in (change_stamp, id) order; an index in that very order lets a page
-- be read straight off the index instead of sorting every row of it first.
DROP INDEX tickets_company_stamp;
CREATE INDEX tickets_company_stamp_id ON tickets (company_id, change_stamp, id);
DROP INDEX ticket_tombstones_stamp;
CREATE INDEX ticket_tombstones_stamp_id ON ticket_tombstones (company_id, change_stamp, ticket_id);
