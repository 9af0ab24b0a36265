// The product's component kit. Import UI pieces from here, not from the kit directly, so the
// locale, theme and Chromium 102 constraints stay in one place.
export { UiProvider, theme } from "./UiProvider";
export {
  cabinetTheme,
  changeThemeWithTransition,
  registerThemeSwitch,
  restoreCabinetTheme,
  setCabinetTheme,
  themeSwitch,
  themeTransitionAvailable,
  useCabinetTheme,
} from "./theme";
export type { CabinetTheme, ThemeSwitch } from "./theme";
export { useNotices } from "./notices";
export { VirtualList } from "./VirtualList";
export type { VirtualListProps } from "./VirtualList";
export { CenteredMessage } from "./Screens";
export { DeferredToasts, TOAST_LIMIT } from "./DeferredToasts";
export { Icon } from "./icons";
export { copyText } from "./clipboard";
export {
  Alert,
  Avatar,
  Badge,
  Button,
  Checkbox,
  DatePicker,
  Divider,
  Dropdown,
  Empty,
  Form,
  Input,
  InputNumber,
  Menu,
  Modal,
  Popover,
  Radio,
  Select,
  Space,
  Spin,
  Switch,
  Table,
  Tabs,
  Tag,
  TimePicker,
  Tooltip,
  Typography,
} from "antd";
export type { InputRef, MenuProps } from "antd";
