// The program's version, shown inside the desktop shell (the profile page's "Версия …" line).
import { useEffect, useState } from "react";
import { desktopServices, shellBridge, type ShellBridge } from "./bridge";

// Asked once per bridge: the version does not change while the program runs.
const asked = new WeakMap<ShellBridge, Promise<string | null>>();

export function loadAppVersion(bridge: ShellBridge | null = shellBridge()): Promise<string | null> {
  if (!bridge) return Promise.resolve(null);
  let answer = asked.get(bridge);
  if (!answer) {
    answer = desktopServices(bridge)
      .appVersion()
      .catch(() => null);
    asked.set(bridge, answer);
  }
  return answer;
}

/** The program's version inside the shell; null in a browser or until the shell answers. */
export function useAppVersion(): string | null {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let alive = true;
    void loadAppVersion().then((v) => {
      if (alive) setVersion(v);
    });
    return () => {
      alive = false;
    };
  }, []);
  return version;
}

/** "Версия 1.0.6" inside the shell; nothing in a browser. */
export function AppVersionLine(props: { className?: string }) {
  const version = useAppVersion();
  if (!version) return null;
  return <p className={props.className ?? "desktop-profile__line"}>{"Версия " + version}</p>;
}
