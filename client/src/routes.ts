// The route table: every folder listed here gets an index.html in the build.
// Detail screens take their subject from the query (?id=), so they need no folders of their own.
import { cabinetRouteFolders } from "./core/cabinet/routeFolders.ts";

export const routeFolders: readonly string[] = [
  ...cabinetRouteFolders,
  "login",
  "reset-password",
  "accept-invite",
  "join",
  "legal/terms",
  "legal/privacy",
];
