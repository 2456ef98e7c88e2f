export default function ModelsPage() {
  return <main className="qy-page" data-page="models" />;
}
