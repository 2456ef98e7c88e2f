import { SettingsPage } from "@/components/settings";

export default function Settings() {
  return (
    <main className="qy-page" data-page="settings" style={{ flex: 1, minHeight: 0, overflowY: "auto" }}>
      <SettingsPage />
    </main>
  );
}
