// Sign-in with a passkey: the server's request options go to the browser with their binary
// fields decoded, and the assertion comes back with every binary value in Base64url.
import { base64url, fromBase64url } from "./provider";

export const PASSKEY_UNSUPPORTED = "Этот браузер не поддерживает ключ доступа. Войдите по коду из письма.";

export interface PasskeyBegin {
  ceremony_id?: string;
  publicKey?: {
    challenge?: string;
    rpId?: string;
    timeout?: number;
    userVerification?: UserVerificationRequirement;
    allowCredentials?: { id: string; type?: string; transports?: AuthenticatorTransport[] }[];
  };
}

export function passkeySupported(): boolean {
  return (
    typeof window !== "undefined" &&
    typeof (window as unknown as { PublicKeyCredential?: unknown }).PublicKeyCredential !== "undefined" &&
    typeof navigator !== "undefined" &&
    !!navigator.credentials &&
    typeof navigator.credentials.get === "function"
  );
}

/** The page's host may use the RP ID when it is that host or one of its subdomains. */
export function hostFitsRpId(host: string, rpId: string | undefined): boolean {
  if (!rpId) return true;
  return host === rpId || host.endsWith("." + rpId);
}

export function requestOptions(begin: PasskeyBegin): PublicKeyCredentialRequestOptions {
  const pk = begin.publicKey ?? {};
  const options: PublicKeyCredentialRequestOptions = {
    challenge: fromBase64url(pk.challenge ?? "") as BufferSource,
    allowCredentials: (pk.allowCredentials ?? []).map((c) => ({
      id: fromBase64url(c.id) as BufferSource,
      type: "public-key" as const,
      ...(c.transports ? { transports: c.transports } : {}),
    })),
  };
  if (pk.rpId) options.rpId = pk.rpId;
  if (pk.timeout) options.timeout = pk.timeout;
  if (pk.userVerification) options.userVerification = pk.userVerification;
  return options;
}

const b64 = (buffer: ArrayBuffer | null | undefined): string | null =>
  buffer ? base64url(new Uint8Array(buffer)) : null;

export function assertionBody(credential: PublicKeyCredential): Record<string, unknown> {
  const response = credential.response as AuthenticatorAssertionResponse;
  return {
    id: credential.id,
    rawId: b64(credential.rawId),
    type: credential.type,
    response: {
      clientDataJSON: b64(response.clientDataJSON),
      authenticatorData: b64(response.authenticatorData),
      signature: b64(response.signature),
      userHandle: b64(response.userHandle),
    },
  };
}
