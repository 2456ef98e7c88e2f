// The shared pieces every page draws with.
export { isInShell } from "@/lib/bridge";
export { useAppInfo, useSetupComplete } from "@/lib/queries";
export { Badge } from "./Badge";
export { Card } from "./Card";
export { Field } from "./Field";
export { Icon, type IconName } from "./Icon";
export { jobHref, jobSourceIcon, jobStatusBadge, jobTitle, linkSourceIcon, type SourceIcon } from "./jobs";
export { Logo } from "./Logo";
export { counted } from "./plural";
export { monoText, sectionCaption } from "./style";
export { formatDuration, relativeDay } from "./time";
export { Announce } from "./Announce";
export { AppShell } from "./AppShell";
