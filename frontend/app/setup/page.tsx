export default function SetupPage() {
  return <main className="qy-page" data-page="setup" />;
}
