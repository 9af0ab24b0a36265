import { JoinScreen } from "./JoinScreen";
import { LoginScreen } from "./LoginScreen";
import { PasswordLinkScreen } from "./PasswordLinkScreen";
import { signInPageOf } from "../paths";
import "../signin.css";

export { isSignInPath } from "../paths";

export function SignInRoute(props: { pathname: string }) {
  switch (signInPageOf(props.pathname)) {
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
