// The account menu: personal pages, the night theme switch (when the owner of the appearance
// settings offers one), the other saved accounts, adding one and signing out.
import { useStore } from "../store";
import { Avatar, Dropdown, themeSwitch, useCabinetTheme, type MenuProps } from "../ui";
import { companyAvatarName, companyLabel } from "./company";
import { useAccountSnapshot, useCabinetServices } from "./services";

export const ADD_ACCOUNT_URL = "/login/?add=1&next=%2Fcabinet%2F";

export function AccountMenu(props: {
  collapsed: boolean;
  navigate: (address: string, replace?: boolean, fresh?: boolean) => void;
}) {
  const { accounts, companyNames, loadPage } = useCabinetServices();
  const snap = useAccountSnapshot();
  const names = companyNames();
  const userName = typeof snap.user?.name === "string" && snap.user.name.trim() ? snap.user.name : null;
  const companyName = snap.company ? (names[snap.company] ?? null) : null;
  const switcher = useStore(themeSwitch, (state) => state.current);
  const dark = useCabinetTheme() === "dark";

  const items: NonNullable<MenuProps["items"]> = [
    { key: "who", label: userName ?? "Аккаунт", disabled: true },
    { key: "nav:/cabinet/profile/", label: "Профиль" },
    { key: "nav:/cabinet/sessions/", label: "Устройства" },
    { key: "nav:/cabinet/settings/", label: "Настройки" },
  ];
  if (switcher) items.push({ key: "theme", label: dark ? "Светлая тема" : "Ночная тема" });
  items.push({ type: "divider" });
  // During a support session only the sign-out entry is offered.
  if (!snap.impersonated) {
    for (const entry of snap.accounts) {
      if (entry.active) continue;
      const company = entry.company ? companyLabel(names[entry.company]) : "";
      const person = entry.name && entry.name !== "—" ? entry.name : "";
      const label = [company, person].filter(Boolean).join(" · ") || "Аккаунт";
      items.push({ key: "switch:" + entry.id, label });
    }
    items.push({ key: "add", label: "Добавить аккаунт" });
    if (snap.accounts.length > 1) items.push({ key: "remove", label: "Выйти из этого аккаунта" });
  }
  items.push({
    key: "logout",
    label: !snap.impersonated && snap.accounts.length > 1 ? "Выйти из всех" : "Выйти",
    danger: true,
  });

  const onClick: MenuProps["onClick"] = ({ key }) => {
    if (key.startsWith("nav:")) props.navigate(key.slice(4));
    else if (key === "theme") switcher?.toggle();
    else if (key.startsWith("switch:")) void accounts.activate(key.slice(7));
    else if (key === "add") loadPage(ADD_ACCOUNT_URL);
    else if (key === "remove") {
      const active = snap.saved.activeId;
      if (active) void accounts.removeAccount(active);
    } else if (key === "logout") void accounts.logout();
  };

  const avatarText = (companyAvatarName(companyName) || userName || "А").slice(0, 1).toUpperCase();
  return (
    <Dropdown menu={{ items, onClick }} trigger={["click"]} placement="topLeft">
      <button type="button" className="cabinet-account" aria-label="Меню аккаунта">
        <Avatar
          size="small"
          src={typeof snap.user?.avatarUrl === "string" && snap.user.avatarUrl ? snap.user.avatarUrl : undefined}
        >
          {avatarText}
        </Avatar>
        {props.collapsed ? null : (
          <span className="cabinet-account__text">
            <span className="cabinet-account__name">{userName ?? "Аккаунт"}</span>
            {companyName ? <span className="cabinet-account__company">{companyLabel(companyName)}</span> : null}
          </span>
        )}
      </button>
    </Dropdown>
  );
}
