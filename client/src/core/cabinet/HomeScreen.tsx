// The home tab: a greeting and the sections the user may open.
import { useStore } from "../store";
import type { WorkspaceContextValue } from "./registry";
import { visibleSections } from "./navigation";
import { useAccountSnapshot, useCabinetServices } from "./services";

export function HomeScreen(_props: WorkspaceContextValue) {
  const { capabilities } = useCabinetServices();
  const perms = useStore(capabilities, (s) => (s.ready ? s.perms : EMPTY));
  const modules = useStore(capabilities, (s) => (s.ready ? s.modules : EMPTY));
  const account = useAccountSnapshot();
  const name = typeof account.user?.name === "string" && account.user.name ? account.user.name : null;
  const sections = visibleSections(perms, modules).filter((s) => s.title !== null);
  return (
    <section className="cabinet-home">
      <h2>{name ? `Здравствуйте, ${name}` : "Здравствуйте"}</h2>
      {sections.map((section) => (
        <div key={section.title} className="cabinet-home__group">
          <h3>{section.title}</h3>
          <ul>
            {section.items.map((item) => (
              <li key={item.path}>
                <a href={item.path + "/"}>{item.label}</a>
              </li>
            ))}
          </ul>
        </div>
      ))}
    </section>
  );
}

const EMPTY: string[] = [];
