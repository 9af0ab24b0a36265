// The component kit for the whole product: Ant Design with the Russian locale and our theme
// (light, or dark through the kit's dark algorithm while the cabinet's theme says so).
// Screens use the kit through this folder so that the locale, theme and notice hooks are set once.
import type { ReactNode } from "react";
import { ConfigProvider, theme as kitTheme } from "antd";
import ruRU from "antd/es/locale/ru_RU";
import dayjs from "dayjs";
import "dayjs/locale/ru";
import { NoticesProvider } from "./notices";
import { useCabinetTheme } from "./theme";
import "./kit.css";

dayjs.locale("ru");

export const theme = {
  token: {
    colorPrimary: "#1f5eff",
    borderRadius: 8,
    fontFamily: 'system-ui, "DejaVu Sans", "Segoe UI", sans-serif',
  },
} as const;

const darkTheme = { ...theme, algorithm: kitTheme.darkAlgorithm };

export function UiProvider({ children }: { children: ReactNode }) {
  const dark = useCabinetTheme() === "dark";
  return (
    <ConfigProvider locale={ruRU} theme={dark ? darkTheme : theme}>
      <NoticesProvider>{children}</NoticesProvider>
    </ConfigProvider>
  );
}
