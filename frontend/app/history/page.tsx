export default function HistoryPage() {
  return <main className="qy-page" data-page="history" />;
}
