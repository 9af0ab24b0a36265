import { SignInRoute, isSignInPath } from "./core/signin";
import { Cabinet } from "./core/cabinet";
import "./cabinetScreens";

function isCabinetPath(pathname: string): boolean {
  return pathname === "/cabinet" || pathname.startsWith("/cabinet/");
}

export function App() {
  // The sign-in pages stand apart from the cabinet: they run before any session exists.
  if (isSignInPath(window.location.pathname)) return <SignInRoute pathname={window.location.pathname} />;
  if (isCabinetPath(window.location.pathname)) return <Cabinet />;
  return (
    <main className="start">
      <h1>Orvex</h1>
      <p>Рабочий кабинет</p>
    </main>
  );
}
