import { SetupWizard } from "@/components/setup";

export default function SetupPage() {
  return (
    <main className="qy-page" data-page="setup">
      <SetupWizard />
    </main>
  );
}
