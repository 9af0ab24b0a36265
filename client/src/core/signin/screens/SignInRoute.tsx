import { JoinScreen } from "./JoinScreen";
import { LoginScreen } from "./LoginScreen";
import { PasswordLinkScreen } from "./PasswordLinkScreen";
import "../signin.css";

const PAGES = ["login", "reset-password", "accept-invite", "join"] as const;
type Page = (typeof PAGES)[number];

function pageOf(pathname: string): Page | null {
  const folder = pathname.replace(/^\/+|\/+$/g, "");
  return (PAGES as readonly string[]).includes(folder) ? (folder as Page) : null;
}

/** True for the addresses of the sign-in pages. */
export const isSignInPath = (pathname: string): boolean => pageOf(pathname) !== null;

export function SignInRoute(props: { pathname: string }) {
  switch (pageOf(props.pathname)) {
    case "login":
      return <LoginScreen />;
    case "reset-password":
      return <PasswordLinkScreen variant="reset" />;
    case "accept-invite":
      return <PasswordLinkScreen variant="invite" />;
    case "join":
      return <JoinScreen />;
    default:
      return null;
  }
}
