// The icons of the product, from the kit's own icon set, by the names the navigation uses.
import type { ComponentType } from "react";
import {
  ApiOutlined,
  BarChartOutlined,
  BookOutlined,
  BuildOutlined,
  CalendarOutlined,
  CarOutlined,
  CustomerServiceOutlined,
  FileTextOutlined,
  HomeOutlined,
  KeyOutlined,
  LockOutlined,
  MenuFoldOutlined,
  MenuUnfoldOutlined,
  MessageOutlined,
  PlusOutlined,
  ProfileOutlined,
  ReadOutlined,
  SafetyOutlined,
  SearchOutlined,
  SnippetsOutlined,
  SolutionOutlined,
  TeamOutlined,
  ToolOutlined,
} from "@ant-design/icons";

const byName: Record<string, ComponentType> = {
  home: HomeOutlined,
  connect: ApiOutlined,
  "graduation-hat": ReadOutlined,
  building: BuildOutlined,
  article: ProfileOutlined,
  wrench: ToolOutlined,
  "key-alt": KeyOutlined,
  calendar: CalendarOutlined,
  journal: BookOutlined,
  "file-text": FileTextOutlined,
  notes: SnippetsOutlined,
  chart: BarChartOutlined,
  message: MessageOutlined,
  briefcase: SolutionOutlined,
  users: TeamOutlined,
  car: CarOutlined,
  shield: SafetyOutlined,
  headphone: CustomerServiceOutlined,
  lock: LockOutlined,
  search: SearchOutlined,
  plus: PlusOutlined,
  "menu-fold": MenuFoldOutlined,
  "menu-unfold": MenuUnfoldOutlined,
};

export function Icon(props: { name: string }) {
  const Found = byName[props.name] ?? FileTextOutlined;
  return <Found aria-hidden="true" />;
}
