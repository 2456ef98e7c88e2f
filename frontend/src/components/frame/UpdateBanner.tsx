// The place under the title bar where the update banner shows while an
// update is on its way; it draws nothing until the updater fills it.
export function UpdateBanner() {
  return null;
}
