export { AuthError, authErrorMessage } from "./errors";
export { authRequest } from "./authRequest";
export { saveSignIn } from "./saveSignIn";
export { nextPath } from "./nextPath";
export { LoginFlow } from "./loginFlow";
export type { LoginState, Step } from "./loginFlow";
export { SignInRoute, isSignInPath } from "./screens/SignInRoute";
export { startYandexLink, finishYandexLink } from "./yandexLink";
