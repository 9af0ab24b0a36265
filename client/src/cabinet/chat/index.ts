// The messenger's public face for other modules.
export * from "./appearance";
export * from "./media";
