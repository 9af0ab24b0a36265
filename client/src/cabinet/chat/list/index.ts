export { ChatListScreen } from "./ChatList";
