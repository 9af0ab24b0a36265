-- Every change of what a member may do grows a capability version, whoever makes it: the
-- company's for modules and role definitions, the member's for their roles and objects.
-- (PostgreSQL's triggers call functions; the SQLite file of this number does the same.)
CREATE FUNCTION caps_bump_company() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  r RECORD;
BEGIN
  IF TG_OP = 'DELETE' THEN r := OLD; ELSE r := NEW; END IF;
  IF TG_TABLE_NAME = 'role_permissions' THEN
    UPDATE companies SET caps_version = caps_version + 1
    WHERE id = (SELECT company_id FROM roles WHERE id = r.role_id);
  ELSE
    UPDATE companies SET caps_version = caps_version + 1 WHERE id = r.company_id;
  END IF;
  RETURN NULL;
END $$;

CREATE FUNCTION caps_bump_member() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  r RECORD;
BEGIN
  IF TG_OP = 'DELETE' THEN r := OLD; ELSE r := NEW; END IF;
  UPDATE memberships SET caps_version = caps_version + 1
  WHERE company_id = r.company_id AND user_id = r.user_id;
  RETURN NULL;
END $$;

CREATE TRIGGER company_modules_version AFTER INSERT OR DELETE ON company_modules
  FOR EACH ROW EXECUTE FUNCTION caps_bump_company();
CREATE TRIGGER role_permissions_version AFTER INSERT OR DELETE ON role_permissions
  FOR EACH ROW EXECUTE FUNCTION caps_bump_company();
CREATE TRIGGER roles_update_version AFTER UPDATE OF slug, is_object_scoped ON roles
  FOR EACH ROW EXECUTE FUNCTION caps_bump_company();
CREATE TRIGGER membership_roles_version AFTER INSERT OR DELETE ON membership_roles
  FOR EACH ROW EXECUTE FUNCTION caps_bump_member();
CREATE TRIGGER membership_objects_version AFTER INSERT OR DELETE ON membership_objects
  FOR EACH ROW EXECUTE FUNCTION caps_bump_member();
