// The sign-in half of the site (its own chunk).
import { SignInRoute } from "./core/signin/screens/SignInRoute";

export default function SignInPage(props: { pathname: string }) {
  return <SignInRoute pathname={props.pathname} />;
}
