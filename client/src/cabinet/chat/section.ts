// The messenger's chat list: the chunk the cabinet fetches when "/cabinet/chat/" is first drawn
// (see src/cabinetScreens.ts).
export { ChatListScreen } from "./list";
