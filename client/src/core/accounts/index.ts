export {
  AccountStore,
  AccountStoreImpl,
  takeSupportHandoff,
  accountIdOf,
  sessionFromAnswer,
  loadSavedState,
  loginErrorMessage,
  tenantOfToken,
  REFRESH_UNAVAILABLE_CODE,
  REFRESH_UNAVAILABLE_MESSAGE,
} from "./account_store";
export type { SupportHandoff } from "./account_store";
export { useAccount } from "./use_account";
export { loadAccountSessions } from "./sessions";
export { setPageEffects } from "./page";
export type { PageEffects } from "./page";
export type {
  AccountEntry,
  AccountSnapshot,
  AccountUser,
  AuthMethods,
  LoginResult,
  SavedState,
  SessionRecord,
  SessionScope,
  SignOutListener,
  SupportSession,
} from "./types";
export { OperatorSessionStore, OperatorSessionStoreImpl, OPERATOR_REFRESH_FAILED } from "./operator_store";
export type { OperatorRole, OperatorSession, OperatorState } from "./operator_store";
