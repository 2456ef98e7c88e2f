export default function NotFound() {
  return <main className="qy-page" data-page="not-found" />;
}
