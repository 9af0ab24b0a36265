// The privacy page of the cabinet (the outside identities linked to the account), a chunk of
// its own fetched when the page is first opened.
import { lazySection, registerCabinetScreens } from "../cabinet";

const privacy = lazySection(() => import("./PrivacyScreen"));
registerCabinetScreens({ "/cabinet/privacy": privacy.screen((m) => m.PrivacyScreen) });
