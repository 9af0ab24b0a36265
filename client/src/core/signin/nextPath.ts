// Where to go after a sign-in: the query's "next", but only a same-origin page that is not a
// sign-in page itself (no open redirect, no loop), and the operator console only for operators.

const SIGN_IN_PAGE = /^(?:\/en)?\/(?:login|auth)(?:\/|$)/;

function safeNext(raw: string): string | null {
  if (!raw.startsWith("/") || raw.startsWith("//") || raw.startsWith("/\\")) return null;
  let decoded: string;
  try {
    decoded = decodeURIComponent(raw);
  } catch {
    return null;
  }
  for (const text of [raw, decoded]) {
    if (text.includes("\\")) return null;
    for (let i = 0; i < text.length; i++) {
      if (text.charCodeAt(i) <= 0x20) return null;
    }
    if (text.startsWith("//")) return null;
  }
  return raw;
}

export function nextPath(search: string, operator: boolean): string {
  const fallback = operator ? "/staff/" : "/cabinet/";
  const next = new URLSearchParams(search).get("next");
  if (next === null) return fallback;
  const safe = safeNext(next);
  if (safe === null) return fallback;
  const cut = safe.search(/[?#]/);
  const path = cut < 0 ? safe : safe.slice(0, cut);
  let rest = cut < 0 ? "" : safe.slice(cut);
  let decodedPath: string;
  try {
    decodedPath = decodeURIComponent(path);
  } catch {
    return fallback;
  }
  if (SIGN_IN_PAGE.test(decodedPath)) return fallback;
  const underStaff = /^\/staff(?:\/|$)/.test(decodedPath);
  if (underStaff !== operator) return fallback;
  if (/^\/cabinet(?:\/|$)/.test(decodedPath)) rest = dropAdd(rest);
  return path + rest;
}

function dropAdd(rest: string): string {
  const hashAt = rest.indexOf("#");
  const hash = hashAt < 0 ? "" : rest.slice(hashAt);
  const query = (hashAt < 0 ? rest : rest.slice(0, hashAt)).replace(/^\?/, "");
  if (!query) return rest;
  const params = new URLSearchParams(query);
  if (!params.has("add")) return rest;
  params.delete("add");
  const text = params.toString();
  return (text ? `?${text}` : "") + hash;
}
