"use client";
import { UpdateCard } from "@/components/update/UpdateCard";

// Until the Settings page is built, it holds only its updates section.
export default function SettingsPage() {
  return (
    <main className="qy-page" data-page="settings">
      <section data-section="updates" style={{ padding: 24, maxWidth: 640 }}>
        <UpdateCard />
      </section>
    </main>
  );
}
