import { ModelsPage } from "@/components/models";

export default function Models() {
  return (
    <main data-page="models" className="qy-page flex-1 min-h-0 overflow-y-auto">
      <ModelsPage />
    </main>
  );
}
