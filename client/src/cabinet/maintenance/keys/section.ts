// The key journal's screens, loaded as a chunk of their own.
export { KeysList } from "./KeysList";
export { KeyIssuePage, KeyIssueForward } from "./KeyIssuePage";
