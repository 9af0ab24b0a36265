// The cabinet half of the site (its own chunk): the shell and the modules' registrations; each
// module's screens are chunks of their own again.
import { Cabinet } from "./core/cabinet";
import "./cabinetScreens";

export default function CabinetPage() {
  return <Cabinet />;
}
