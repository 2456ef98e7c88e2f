import { ModelsPage } from "@/components/models";

export default function Models() {
  return (
    <main className="qy-page" data-page="models" style={{ flex: 1, minHeight: 0, overflowY: "auto" }}>
      <ModelsPage />
    </main>
  );
}
