// Wires the desktop integration into the cabinet: the update dialog over every cabinet page and
// the profile page with the program's version.
import { registerCabinetOverlay, registerCabinetScreens } from "../cabinet";
import { ProfileScreen } from "./ProfileScreen";
import { UpdateOverlay } from "./UpdateDialog";

registerCabinetOverlay(UpdateOverlay);
registerCabinetScreens({ "/cabinet/profile": ProfileScreen });
