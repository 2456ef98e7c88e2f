import { ModelsPage } from "@/components/models";

export default function Models() {
  return (
    <main className="qy-page" data-page="models" style={{ overflowY: "auto" }}>
      <ModelsPage />
    </main>
  );
}
