// The cabinet page: the kit's provider, the page's services and the root.
import { restoreCabinetTheme, UiProvider } from "../ui";
import { CabinetRoot } from "./CabinetRoot";
import { defaultCabinetServices } from "./defaultServices";
import { CabinetServicesContext, type CabinetServices } from "./services";
import "./cabinet.css";

// The last theme at once; the appearance settings correct it when they load.
restoreCabinetTheme();

export function Cabinet(props: { services?: CabinetServices }) {
  return (
    <UiProvider>
      <CabinetServicesContext.Provider value={props.services ?? defaultCabinetServices()}>
        <CabinetRoot />
      </CabinetServicesContext.Provider>
    </UiProvider>
  );
}
