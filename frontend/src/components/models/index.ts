export { AiModeCards } from "./AiModeCards";
export { formatGigabytes } from "./local";
export { LocalModelRow } from "./LocalModelRow";
export { listBox, LocalModelsSection } from "./LocalModelsSection";
export { ModelsPage } from "./ModelsPage";
