export default function SettingsPage() {
  return <main className="qy-page" data-page="settings" />;
}
