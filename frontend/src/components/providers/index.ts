export { providerPresets } from "./presets";
export { ProviderRow, ProviderRows } from "./ProviderRow";
export { type ModelChoice, rankModelChoices } from "./rank";
