// The place under the title bar where the update banner shows while an
// update is on its way.
export { UpdateBanner } from "../update/UpdateBanner";
