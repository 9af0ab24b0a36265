// The section tabs of the "Журналы" area: the work set (plan board and setup) and the journal set.
import { usePerms } from "./perms";
import "./tabs.css";

interface Tab {
  label: string;
  href: string;
}

export function JournalsTabs(props: {
  set: "work" | "journals";
  current: string;
  navigate: (address: string) => void;
}) {
  const { ready, perms } = usePerms();
  const may = (perm: string) => !ready || perms.includes(perm);
  const tabs: Tab[] =
    props.set === "work"
      ? [
          { label: "Работа", href: "/cabinet/work/" },
          ...(may("maintenance.plan")
            ? [
                { label: "План ТО", href: "/cabinet/work/plan/" },
                { label: "Настройка", href: "/cabinet/work/setup/" },
              ]
            : []),
        ]
      : [
          { label: "Журналы", href: "/cabinet/journals/" },
          ...(ready && perms.includes("maintenance.archive")
            ? [{ label: "Перенос", href: "/cabinet/maintenance/plan/archive/" }]
            : []),
        ];
  return (
    <nav className="mt-tabs" aria-label="Раздел «Журналы»">
      {tabs.map((t) => (
        <a
          key={t.href}
          href={t.href}
          className={t.href === props.current ? "mt-tabs__tab mt-tabs__tab--current" : "mt-tabs__tab"}
          aria-current={t.href === props.current ? "page" : undefined}
          onClick={(e) => {
            e.preventDefault();
            props.navigate(t.href);
          }}
        >
          {t.label}
        </a>
      ))}
    </nav>
  );
}
