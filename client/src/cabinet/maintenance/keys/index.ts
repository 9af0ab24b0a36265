// The key journal's public face: the issue record and its rules, and the API.
export * from "./model";
export { keysApi } from "./api";
export type { KeysApi, IssueListQuery, Employee } from "./api";
