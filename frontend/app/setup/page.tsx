import { SetupWizard } from "@/components/setup";

export default function SetupPage() {
  return (
    <main className="qy-page" data-page="setup" style={{ flex: 1, minHeight: 0, display: "flex", flexDirection: "column" }}>
      <SetupWizard />
    </main>
  );
}
