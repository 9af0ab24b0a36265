// The addresses of the sign-in pages (kept apart from the screens so that the page's first chunk
// can tell them without loading them).
export const SIGN_IN_PAGES = ["login", "reset-password", "accept-invite", "join"] as const;
export type SignInPage = (typeof SIGN_IN_PAGES)[number];

export function signInPageOf(pathname: string): SignInPage | null {
  const folder = pathname.replace(/^\/+|\/+$/g, "");
  return (SIGN_IN_PAGES as readonly string[]).includes(folder) ? (folder as SignInPage) : null;
}

/** True for the addresses of the sign-in pages. */
export const isSignInPath = (pathname: string): boolean => signInPageOf(pathname) !== null;
