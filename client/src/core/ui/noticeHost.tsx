// The kit's notice holders (messages, notifications, confirmations), fetched the first time a
// screen needs one: the kit's App draws them inside the page's ConfigProvider, so they take the
// theme and the locale. Loaded only through notices.tsx.
import { useEffect } from "react";
import { App as KitApp } from "antd";
import type { KitNotices } from "./notices";

function Bind(props: { onReady: (api: KitNotices) => void }) {
  const api = KitApp.useApp();
  const { onReady } = props;
  useEffect(() => onReady(api), [api, onReady]);
  return null;
}

export function NoticeHost(props: { onReady: (api: KitNotices) => void }) {
  return (
    <KitApp component={false}>
      <Bind onReady={props.onReady} />
    </KitApp>
  );
}
