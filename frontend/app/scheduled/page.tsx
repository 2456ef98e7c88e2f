export default function ScheduledPage() {
  return <main className="qy-page" data-page="scheduled" />;
}
