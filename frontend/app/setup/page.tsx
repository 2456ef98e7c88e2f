import { SetupWizard } from "@/components/setup";

export default function SetupPage() {
  return (
    <main data-page="setup" className="qy-page flex-1 min-h-0 flex flex-col">
      <SetupWizard />
    </main>
  );
}
