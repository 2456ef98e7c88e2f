import { SettingsPage } from "@/components/settings";

export default function Settings() {
  return (
    <main data-page="settings" className="qy-page flex-1 min-h-0 overflow-y-auto">
      <SettingsPage />
    </main>
  );
}
