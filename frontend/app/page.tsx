export default function NewAnalysisPage() {
  return <main className="qy-page" data-page="new-analysis" />;
}
