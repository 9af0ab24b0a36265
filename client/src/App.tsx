// The page picks its half by address: the sign-in pages and the cabinet are chunks of their own,
// so a sign-in page carries no cabinet code and the cabinet no sign-in screens.
import { lazy, Suspense } from "react";
import { legalTypeOf } from "./core/legal/model";
import { isSignInPath } from "./core/signin/paths";

const SignInPage = lazy(() => import("./signInPage"));
const CabinetPage = lazy(() => import("./cabinetPage"));
const LegalPage = lazy(() => import("./core/legal/LegalPage").then((m) => ({ default: m.LegalPage })));

function isCabinetPath(pathname: string): boolean {
  return pathname === "/cabinet" || pathname.startsWith("/cabinet/");
}

export function App() {
  const pathname = window.location.pathname;
  // The sign-in pages stand apart from the cabinet: they run before any session exists.
  if (isSignInPath(pathname))
    return (
      <Suspense fallback={null}>
        <SignInPage pathname={pathname} />
      </Suspense>
    );
  if (isCabinetPath(pathname))
    return (
      <Suspense fallback={null}>
        <CabinetPage />
      </Suspense>
    );
  const legal = legalTypeOf(pathname);
  if (legal)
    return (
      <Suspense fallback={null}>
        <LegalPage type={legal} />
      </Suspense>
    );
  return (
    <main className="start">
      <h1>Orvex</h1>
      <p>Рабочий кабинет</p>
    </main>
  );
}
