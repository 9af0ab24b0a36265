// Places in the register's cards that other modules fill (the maintenance section of the lift
// card, its "ТО" and "Осмотры" tabs); hidden while nobody filled them. Kept free of screen code,
// so the first chunk can register a module's lazily loaded part here.
import type { ComponentType } from "react";
import type { Lift } from "./model";

export interface LiftCardSlotProps {
  objectId: string;
  lift: Lift;
}

export interface LiftCardTab {
  key: string;
  label: string;
  /** The right that shows the tab, when one is needed. */
  perm?: string;
  Component: ComponentType<LiftCardSlotProps>;
}

const liftTabs: LiftCardTab[] = [];
export interface LiftCardSection {
  /** The right that shows the section, when one is needed. */
  perm?: string;
  Component: ComponentType<LiftCardSlotProps>;
}

const liftSections: LiftCardSection[] = [];

/** A tab of the lift card ("ТО", "Осмотры"), added by the module that owns its records. */
export function registerLiftCardTab(tab: LiftCardTab): void {
  if (!liftTabs.some((t) => t.key === tab.key)) liftTabs.push(tab);
}

/** A section of the lift card's overview (the maintenance section). */
export function registerLiftCardSection(section: LiftCardSection): void {
  if (!liftSections.some((s) => s.Component === section.Component)) liftSections.push(section);
}

export const liftCardTabs = (): readonly LiftCardTab[] => liftTabs;
export const liftCardSections = (): readonly LiftCardSection[] => liftSections;
