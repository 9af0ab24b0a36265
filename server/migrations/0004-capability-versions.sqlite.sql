-- Every change of what a member may do grows a capability version, whoever makes it: the
-- company's for modules and role definitions, the member's for their roles and objects.
CREATE TRIGGER company_modules_insert_version AFTER INSERT ON company_modules BEGIN
  UPDATE companies SET caps_version = caps_version + 1 WHERE id = NEW.company_id;
END;
CREATE TRIGGER company_modules_delete_version AFTER DELETE ON company_modules BEGIN
  UPDATE companies SET caps_version = caps_version + 1 WHERE id = OLD.company_id;
END;
CREATE TRIGGER role_permissions_insert_version AFTER INSERT ON role_permissions BEGIN
  UPDATE companies SET caps_version = caps_version + 1
  WHERE id = (SELECT company_id FROM roles WHERE id = NEW.role_id);
END;
CREATE TRIGGER role_permissions_delete_version AFTER DELETE ON role_permissions BEGIN
  UPDATE companies SET caps_version = caps_version + 1
  WHERE id = (SELECT company_id FROM roles WHERE id = OLD.role_id);
END;
CREATE TRIGGER roles_update_version AFTER UPDATE OF slug, is_object_scoped ON roles BEGIN
  UPDATE companies SET caps_version = caps_version + 1 WHERE id = NEW.company_id;
END;
CREATE TRIGGER membership_roles_insert_version AFTER INSERT ON membership_roles BEGIN
  UPDATE memberships SET caps_version = caps_version + 1
  WHERE company_id = NEW.company_id AND user_id = NEW.user_id;
END;
CREATE TRIGGER membership_roles_delete_version AFTER DELETE ON membership_roles BEGIN
  UPDATE memberships SET caps_version = caps_version + 1
  WHERE company_id = OLD.company_id AND user_id = OLD.user_id;
END;
CREATE TRIGGER membership_objects_insert_version AFTER INSERT ON membership_objects BEGIN
  UPDATE memberships SET caps_version = caps_version + 1
  WHERE company_id = NEW.company_id AND user_id = NEW.user_id;
END;
CREATE TRIGGER membership_objects_delete_version AFTER DELETE ON membership_objects BEGIN
  UPDATE memberships SET caps_version = caps_version + 1
  WHERE company_id = OLD.company_id AND user_id = OLD.user_id;
END;
